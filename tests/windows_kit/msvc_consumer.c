/* An application as Microsoft's tools build one: compiled by clang in MSVC
 * mode and linked by lld against the release's TAVERLIN.lib, with no C
 * runtime at all, it loads TAVERLIN.dll as it starts and calls every export,
 * playing the converter itself on the other port of a linked COM-port pair.
 * It prints a line for each failed check and exits with their number.
 *   TAVERLIN_TEST_COM_PAIRS=5:6,...   the library's port and its peer
 *   TAVERLIN_VERSIONED_FILES=A;B      files whose version resource must
 *                                     carry the version, as TAVERLIN.dll's
 * Built with -DTAVERLIN_EXPECTED_VERSION="x.y.z" and the three numbers as
 * TAVERLIN_EXPECTED_MAJOR, _MINOR and _PATCH. */
#include "taverlin.h"

/* Windows itself, declared here: no SDK and no C runtime come with it. */
typedef void* Handle;
typedef unsigned long Dword; /* 32 bits in either width of Windows */
/* Handed to SetCommTimeouts by address, so the order and the 32-bit width of the five fields must
   stay as Windows lays out its COMMTIMEOUTS; the values are milliseconds. */
typedef struct CommTimeouts {
    Dword read_interval, read_multiplier, read_constant, write_multiplier, write_constant;
} CommTimeouts;
/* Only the first four fields of Windows' longer VS_FIXEDFILEINFO. It is read through a pointer
   into the version block and never allocated, so the leading part is enough as long as its order
   is kept. */
typedef struct FixedFileInfo {
    Dword signature, structure_version, file_version_high, file_version_low;
} FixedFileInfo;
#define SYSTEM_CALL __declspec(dllimport) __stdcall
/* CreateFileA reports failure with this value and not with null, so a null test would miss it. */
#define INVALID_HANDLE ((Handle)(intptr_t)-1)
int SYSTEM_CALL CloseHandle(Handle handle);
Handle SYSTEM_CALL CreateFileA(const char* name, Dword access, Dword share, void* security, Dword disposition,
                               Dword flags, Handle template_file);
void SYSTEM_CALL ExitProcess(unsigned int code);
Dword SYSTEM_CALL GetEnvironmentVariableA(const char* name, char* buffer, Dword size);
Handle SYSTEM_CALL GetStdHandle(Dword which);
int SYSTEM_CALL ReadFile(Handle handle, void* buffer, Dword size, Dword* done, void* overlapped);
int SYSTEM_CALL SetCommTimeouts(Handle handle, const CommTimeouts* timeouts);
int SYSTEM_CALL WriteFile(Handle handle, const void* buffer, Dword size, Dword* done, void* overlapped);
Dword SYSTEM_CALL GetFileVersionInfoSizeA(const char* name, Dword* zero);
int SYSTEM_CALL GetFileVersionInfoA(const char* name, Dword ignored, Dword size, void* data);
int SYSTEM_CALL VerQueryValueA(const void* block, const char* path, void** value, unsigned int* length);

/* The compiler may call these for structure copies and clears. */
void* memset(void* target, int value, size_t size) {
    unsigned char* bytes = (unsigned char*)target;
    while (size-- > 0) *bytes++ = (unsigned char)value;
    return target;
}
void* memcpy(void* target, const void* source, size_t size) {
    unsigned char* to = (unsigned char*)target;
    const unsigned char* from = (const unsigned char*)source;
    while (size-- > 0) *to++ = *from++;
    return target;
}

/* Run sets this before the first check, since Print writes to it. */
static Handle g_output;
static unsigned int g_failed;
static unsigned int g_passed;

static size_t Length(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

/* The loop stops at the first difference or at the end of `a`; the last comparison holds only when
   both texts ended together. "ab" against "abc" stops at '\0' against 'c' and gives 0. */
static int SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

static int SameBytes(const uint8_t* a, const uint8_t* b, size_t size) {
    size_t i;
    for (i = 0; i < size; ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

static void Print(const char* text) {
    /* WriteFile needs somewhere to put the count when no overlapped structure is given, even
       though the count is not used here. */
    Dword written = 0;
    WriteFile(g_output, text, (Dword)Length(text), &written, 0);
}

/* Appends the decimal digits of `value` to the text in `buffer`. */
static void AppendNumber(char* buffer, uint32_t value) {
    /* Room for the ten digits of 4294967295, the largest value, and the terminator. */
    char digits[11];
    int first = 10;
    char* end = buffer + Length(buffer);
    digits[10] = '\0';
    /* Digits are filled in from the right, the lowest first. The test comes last so that 0 still
       yields the one digit "0". */
    do {
        digits[--first] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    /* Copies the digits with their terminator: 42 leaves `first` at 8, so three bytes go out, '4',
       '2' and '\0'. The caller's buffer must have room for them. */
    memcpy(end, digits + first, 11 - (size_t)first);
}

/* Counts a check; a failed one is printed as "FAIL: SUBJECT WHAT". */
static void CheckOf(int passed, const char* subject, const char* what) {
    if (passed) {
        ++g_passed;
        return;
    }
    ++g_failed;
    Print("FAIL: ");
    Print(subject);
    Print(what);
    Print("\r\n");
}

static void Check(int passed, const char* what) { CheckOf(passed, "", what); }

/* The first pair of TAVERLIN_TEST_COM_PAIRS, "5:6,...". */
static int ReadPortPair(uint32_t* library_port, uint32_t* peer_port) {
    char text[64];
    const char* c = text;
    uint32_t* target = library_port;
    const Dword length = GetEnvironmentVariableA("TAVERLIN_TEST_COM_PAIRS", text, sizeof text);
    /* The call gives 0 for an unset variable and, when the buffer is too small, the size it would
       need, which is at least sizeof text. A text that fits gives its length without the
       terminator, at most 63. */
    if (length == 0 || length >= sizeof text) return 0;
    *library_port = *peer_port = 0;
    /* For "5:6,7:8" the 5 goes to the library's port, the colon turns `target` to the peer, the 6
       goes there and the comma ends the loop. Any other character refuses the whole text. */
    for (; *c != '\0' && *c != ','; ++c) {
        if (*c == ':') target = peer_port;
        else if (*c >= '0' && *c <= '9') *target = *target * 10 + (uint32_t)(*c - '0');
        else return 0;
    }
    /* True only if a colon was met, so a lone "5" is no pair. */
    return target == peer_port;
}

/* Each CheckVersionResource call overwrites this block, and the pointers VerQueryValueA gives
   point into it. Static storage also keeps it off the stack: a frame larger than a page needs a
   stack probe helper that normally comes with the C runtime. */
static unsigned char g_version_block[8192];

static void CheckVersionResource(const char* file) {
    Dword ignored = 0;
    void* value = 0;
    unsigned int length = 0;
    const Dword size = GetFileVersionInfoSizeA(file, &ignored);
    /* The order matters: the size is compared with the block before anything is loaded into it. */
    int passed = size > 0 && size <= sizeof g_version_block && GetFileVersionInfoA(file, 0, size, g_version_block);
    if (passed && VerQueryValueA(g_version_block, "\\", &value, &length) && length >= sizeof(FixedFileInfo)) {
        const FixedFileInfo* fixed = (const FixedFileInfo*)value;
        /* The version is packed 16 bits to a part: 1.2.3 must read 0x00010002 in the high word
           pair and 0x00030000 in the low one, so the fourth part has to be 0. */
        passed = fixed->signature == 0xFEEF04BDu &&
                 fixed->file_version_high == ((TAVERLIN_EXPECTED_MAJOR << 16) | TAVERLIN_EXPECTED_MINOR) &&
                 fixed->file_version_low == (TAVERLIN_EXPECTED_PATCH << 16);
    } else {
        passed = 0;
    }
    /* The text is looked up only after the fixed part has passed, so a file that failed to load is
       never judged by the block of the file before it. */
    passed = passed &&
             VerQueryValueA(g_version_block, "\\StringFileInfo\\040904B0\\FileVersion", &value, &length) &&
             SameText((const char*)value, TAVERLIN_EXPECTED_VERSION);
    CheckOf(passed, file, ": its version resource, fixed and as text, is the project version");
}

/* TAVERLIN.dll's, then those of TAVERLIN_VERSIONED_FILES. */
static void CheckVersionResources(void) {
    static char files[4096];
    char* name = files;
    char* c;
    const Dword length = GetEnvironmentVariableA("TAVERLIN_VERSIONED_FILES", files, sizeof files);
    CheckVersionResource("TAVERLIN.dll");
    if (length == 0 || length >= sizeof files) return;
    for (c = files;; ++c) {
        /* The separator is kept because the next step overwrites it to end the name in place;
           without the copy the loop could not tell a ';' from the end of the list. */
        const char end = *c;
        if (end != ';' && end != '\0') continue;
        *c = '\0';
        /* Empty names, as from "A;;B" or a trailing ';', are passed over. */
        if (*name != '\0') CheckVersionResource(name);
        if (end == '\0') return;
        name = c + 1;
    }
}

/* Transparent mode: a frame's data bytes alone on the line; a burst from
 * the converter is a 2-byte identifier and the data. */
static const char kConfig[] =
    "[UART]\r\nbaud=115200\r\ndatabit=8\r\nstopbit=1\r\nparity=0\r\n"
    "[CAN]\r\ncan_id=291\r\ntype=0\r\nformat=0\r\n"
    "[FORWARD]\r\nmode=1\r\nuart_frame_timeout=10\r\ncan_info_enable=0\r\n";

/* Reads what the library writes to the line, until `size` bytes or a pause. */
static Dword ReadLine(Handle peer, uint8_t* buffer, Dword size) {
    Dword total = 0;
    while (total < size) {
        Dword got = 0;
        /* A timeout on a COM port is a successful read of 0 bytes, hence the second test. Bytes
           may also come in several pieces, which the loop joins. */
        if (!ReadFile(peer, buffer + total, size - total, &got, 0) || got == 0) break;
        total += got;
    }
    return total;
}

static void CheckSession(uint32_t port, Handle peer) {
    static const uint8_t sent_data[3] = {0x11, 0x22, 0x33};
    static const uint8_t burst[4] = {0x07, 0xFF, 0x01, 0x02};
    const TAVERLIN_ReferenceData reference = {sizeof kConfig - 1, kConfig};
    TAVERLIN_DeviceInfo info;
    TAVERLIN_TransmitRecord record;
    TAVERLIN_ReceiveRecord received[4];
    TAVERLIN_FdReceiveRecord fd_received;
    TAVERLIN_ChannelCounters counters;
    TAVERLIN_ChannelCountersEx counters_ex;
    TAVERLIN_ChannelStatus status;
    TAVERLIN_ChannelErrorInfo error_info;
    uint8_t line[8];
    Dword written = 0;
    uint32_t device, channel, count;

    Check(VELA_GetReference(TAVERLIN_DEVICE_TYPE, port, 0, TAVERLIN_REFERENCE_FILE, 0) == 1, "VELA_GetReference");
    Check(VELA_GetReference(TAVERLIN_DEVICE_TYPE + 1, port, 0, TAVERLIN_REFERENCE_FILE, 0) == 0,
          "VELA_GetReference refuses another device type");
    Check(VELA_SetReference(TAVERLIN_DEVICE_TYPE, port, 0, TAVERLIN_REFERENCE_TEXT, &reference) == 1,
          "VELA_SetReference takes the configuration text");
    device = VELA_OpenDevice(TAVERLIN_DEVICE_TYPE, port, 0);
    Check(device != 0, "VELA_OpenDevice opens the library's port");
    if (device == 0) return;
    memset(&info, 0xFF, sizeof info);
    Check(VELA_GetDeviceInf(device, &info) == 1 && info.channel_count == 1 &&
              SameText(info.hardware_type, "TAVERLIN"),
          "VELA_GetDeviceInf");
    Check(GetIProperty(device) == 0 && ReleaseIProperty(0) == 0, "GetIProperty and ReleaseIProperty");
    channel = VELA_InitCAN(device, 0, 0);
    Check(channel != 0, "VELA_InitCAN");
    Check(VELA_StartCAN(channel) == 1, "VELA_StartCAN");

    memset(&record, 0, sizeof record);
    record.frame.id = 0x123;
    record.frame.dlc = 3;
    memcpy(record.frame.data, sent_data, 3);
    Check(VELA_Transmit(channel, &record, 1) == 1, "VELA_Transmit sends the frame");
    Check(ReadLine(peer, line, 3) == 3 && SameBytes(line, sent_data, 3),
          "the frame's data bytes arrive on the line");
    Check(VELA_TransmitFD(channel, 0, 1) == 0, "VELA_TransmitFD sends nothing from a null array");

    Check(WriteFile(peer, burst, sizeof burst, &written, 0) && written == sizeof burst, "the converter's burst");
    count = VELA_Receive(channel, received, 4, 5000);
    Check(count == 1 && received[0].frame.id == 0x7FF && received[0].frame.dlc == 2 &&
              SameBytes(received[0].frame.data, burst + 2, 2),
          "VELA_Receive gives the burst as frame 7FF#0102");
    Check(VELA_GetReceiveNum(channel, 0) == 0, "VELA_GetReceiveNum: nothing left");
    Check(VELA_ReceiveFD(channel, &fd_received, 1, 0) == 0, "VELA_ReceiveFD: no CAN FD frame on a classic bus");

    Check(VELA_ReadChannelCounters(channel, &counters) == 1 && counters.bytes_written == 3 &&
              counters.bytes_read == sizeof burst && counters.records_decoded == 1,
          "VELA_ReadChannelCounters counts the bytes both ways and the frame");
    counters_ex.size = sizeof counters_ex;
    Check(VELA_ReadChannelCountersEx(channel, &counters_ex) == 1 && counters_ex.bytes_written == 3 &&
              counters_ex.bytes_read == sizeof burst && counters_ex.records_decoded == 1 &&
              counters_ex.wrong_record_size == 0,
          "VELA_ReadChannelCountersEx gives the same counts in the growing record");
    Check(VELA_ReadChannelStatus(channel, &status) == 1, "VELA_ReadChannelStatus");
    Check(VELA_ReadChannelErrInfo(channel, &error_info) == 1, "VELA_ReadChannelErrInfo");
    Check(VELA_ClearBuffer(channel) == 1, "VELA_ClearBuffer");
    Check(VELA_ResetCAN(channel) == 1, "VELA_ResetCAN");
    Check(VELA_CloseDevice(device) == 1, "VELA_CloseDevice");
}

static unsigned int Run(void) {
    /* A read on the peer ends 50 ms after the last byte once one has arrived, or after 2000 ms in
       all; a write gets 2000 ms. This is the pause ReadLine relies on. */
    CommTimeouts timeouts = {50, 0, 2000, 0, 2000};
    char peer_path[32] = "\\\\.\\COM";
    /* The longest summary, with two ten-digit numbers, takes 61 bytes with its terminator; a
       longer wording needs a larger array. */
    char summary[64] = "msvc consumer: ";
    uint32_t port = 0, peer_port = 0;
    Handle peer;

    /* Standard output; it has to come first because the version checks may already print failures. */
    g_output = GetStdHandle((Dword)-11);
    CheckVersionResources();
    if (!ReadPortPair(&port, &peer_port)) {
        Print("FAIL: TAVERLIN_TEST_COM_PAIRS names no port pair\r\n");
        return 1;
    }
    AppendNumber(peer_path, peer_port);
    /* Opened for reading and writing, without sharing, as Windows requires for COM ports, and
       without the overlapped flag, so that ReadFile and WriteFile block until done or timed out. */
    peer = CreateFileA(peer_path, 0xC0000000u, 0, 0, 3 /* OPEN_EXISTING */, 0, 0);
    Check(peer != INVALID_HANDLE && SetCommTimeouts(peer, &timeouts), "the converter's port opens");
    if (peer != INVALID_HANDLE) {
        CheckSession(port, peer);
        CloseHandle(peer);
    }
    AppendNumber(summary, g_passed);
    /* 17 is the 16 characters plus the terminator, which the next AppendNumber needs to find the
       end of the text. */
    memcpy(summary + Length(summary), " checks passed, ", 17);
    AppendNumber(summary, g_failed);
    memcpy(summary + Length(summary), " failed\r\n", 10);
    Print(summary);
    return g_failed;
}

/* Leaves through ExitProcess and does not return, as no C runtime stands behind it to turn a
   return value into the exit code. */
void start(void) { ExitProcess(Run()); }
