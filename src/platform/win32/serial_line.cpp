// COM ports on kernel32. Every read and write is one overlapped operation
// with its own event, so the receive worker and a transmitting thread can use
// the port at the same time.
#include "platform/serial_line.h"

#include <atomic>

#include "platform/win32/event_native.h"

namespace taverlin::platform {

namespace {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// The settings a port starts from when the driver cannot report its own.
DCB FallbackSettings() {
    DCB settings = {};
    settings.DCBlength = sizeof(DCB);
    settings.BaudRate = 115200;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fDtrControl = DTR_CONTROL_DISABLE;
    settings.fRtsControl = RTS_CONTROL_DISABLE;
    return settings;
}

// The event and record of one overlapped operation. Once the operation has
// been started the kernel owns both until it has completed, so the record
// must outlive it: see Abandon.
class Operation {
public:
    Operation() {
        record_ = {};
        record_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Operation() {
        if (record_.hEvent != nullptr) CloseHandle(record_.hEvent);
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    bool Valid() const { return record_.hEvent != nullptr; }
    HANDLE event() const { return record_.hEvent; }
    OVERLAPPED* record() { return &record_; }

private:
    OVERLAPPED record_;
};

// Cancels an operation that is pending and waits until the cancellation has
// completed; only then may its record and event go away. `done` gets the
// bytes it moved before it was stopped.
void Abandon(HANDLE port, Operation& operation, uint32_t& done) {
    CancelIo(port);
    DWORD moved = 0;
    GetOverlappedResult(port, operation.record(), &moved, TRUE);
    done = moved;
}

// Completes an operation that ReadFile or WriteFile has just started
// (`started` is their result): waits up to `limit_ms` for it, or until
// `stop` is signalled, then fetches its count.
bool Finish(HANDLE port, Operation& operation, BOOL started, HANDLE stop, DWORD limit_ms,
            uint32_t& done) {
    if (!started) {
        if (GetLastError() != ERROR_IO_PENDING) {
            // Nothing is pending on this record, so it is free at once.
            CancelIo(port);
            return false;
        }
        const HANDLE waits[2] = {operation.event(), stop};
        const DWORD count = stop != nullptr ? 2 : 1;
        if (WaitForMultipleObjects(count, waits, FALSE, limit_ms) != WAIT_OBJECT_0) {
            Abandon(port, operation, done);
            return false;
        }
    }
    DWORD moved = 0;
    if (!GetOverlappedResult(port, operation.record(), &moved, FALSE)) {
        Abandon(port, operation, done);
        return false;
    }
    done = moved;
    return true;
}

}  // namespace

struct SerialLine::Native {
    // Read by the receive worker while the owner opens and closes the port.
    std::atomic<HANDLE> port{INVALID_HANDLE_VALUE};
    // The device-control record last read from or applied to the driver;
    // every field other than the four line settings passes through as the
    // driver reported it.
    DCB settings = FallbackSettings();
};

SerialLine::SerialLine() : native_(std::make_unique<Native>()) {}

SerialLine::~SerialLine() { Close(); }

bool SerialLine::Open(const std::u16string& name, bool overlapped) {
    Close();
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (overlapped ? FILE_FLAG_OVERLAPPED : 0);
    const HANDLE port = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()),
                                    GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    flags, nullptr);
    if (port == INVALID_HANDLE_VALUE) return false;
    native_->port.store(port);
    return true;
}

bool SerialLine::IsOpen() const { return native_->port.load() != INVALID_HANDLE_VALUE; }

bool SerialLine::ReadSettings(LineSettings& settings) {
    if (!IsOpen()) return false;
    DCB reported = {};
    reported.DCBlength = sizeof(DCB);
    if (!GetCommState(native_->port.load(), &reported)) return false;
    native_->settings = reported;
    settings.baud = reported.BaudRate;
    settings.data_bits = reported.ByteSize;
    settings.parity = reported.Parity;
    settings.stop_bits = reported.StopBits;
    return true;
}

bool SerialLine::ApplySettings(const LineSettings& settings) {
    if (!IsOpen()) return false;
    DCB wanted = native_->settings;
    wanted.DCBlength = sizeof(DCB);
    wanted.BaudRate = settings.baud;
    wanted.ByteSize = settings.data_bits;
    wanted.Parity = settings.parity;
    wanted.StopBits = settings.stop_bits;
    if (!SetCommState(native_->port.load(), &wanted)) return false;
    native_->settings = wanted;
    return true;
}

void SerialLine::RecommendBuffers(uint32_t input_bytes, uint32_t output_bytes) {
    if (IsOpen()) SetupComm(native_->port.load(), input_bytes, output_bytes);
}

void SerialLine::SetReadGap(uint32_t gap_ms) {
    if (!IsOpen()) return;
    // No total limit: a read waits for its first byte without end, then
    // ends once the line has been silent for longer than the interval.
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = gap_ms;
    SetCommTimeouts(native_->port.load(), &timeouts);
}

void SerialLine::Purge() {
    if (IsOpen()) PurgeComm(native_->port.load(), kPurgeAll);
}

void SerialLine::Close() {
    const HANDLE port = native_->port.exchange(INVALID_HANDLE_VALUE);
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
}

bool SerialLine::Read(uint8_t* buffer, uint32_t capacity, uint32_t& got, const Event* stop) {
    got = 0;
    // One handle for the whole operation, even if the owner closes the port
    // meanwhile (which aborts the read).
    const HANDLE port = native_->port.load();
    if (port == INVALID_HANDLE_VALUE) return false;
    Operation operation;
    if (!operation.Valid()) return false;
    const HANDLE stop_handle = stop != nullptr ? stop->native().handle : nullptr;
    if (stop_handle != nullptr && WaitForSingleObject(stop_handle, 0) == WAIT_OBJECT_0) {
        return false;
    }
    const BOOL started = ReadFile(port, buffer, capacity, nullptr, operation.record());
    return Finish(port, operation, started, stop_handle, INFINITE, got);
}

bool SerialLine::Write(const uint8_t* bytes, uint32_t length, uint32_t& written,
                       uint32_t limit_ms) {
    written = 0;
    const HANDLE port = native_->port.load();
    if (port == INVALID_HANDLE_VALUE) return false;
    Operation operation;
    if (!operation.Valid()) return false;
    const BOOL started = WriteFile(port, bytes, length, nullptr, operation.record());
    return Finish(port, operation, started, nullptr, limit_ms, written);
}

}  // namespace taverlin::platform
