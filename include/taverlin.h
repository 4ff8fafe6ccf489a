/*
 * TAVERLIN: drives a UART-to-CAN/CAN FD protocol converter on a serial port
 * as if it were a CAN interface card.
 *
 * One device type (44) is served. The device index is the number of the COM
 * port, 0 to 31; each device has one CAN channel, channel 0. A handle is
 * (44 << 16) | (device index << 8) | channel index.
 *
 * Every function returns 0 on failure; there are no error codes, no error
 * text and no log. All records are little-endian and packed exactly as laid
 * out below; arrays of them use the record size as stride.
 */
#ifndef TAVERLIN_H
#define TAVERLIN_H

#include <stddef.h>
#include <stdint.h>

/* The exports use the calling convention of Windows system functions on
 * 32-bit Windows (the callee removes its arguments); elsewhere the platform's
 * default. */
#if defined(_WIN32) && !defined(_WIN64)
#define TAVERLIN_CALL __stdcall
#else
#define TAVERLIN_CALL
#endif

#if defined(_WIN32)
#define TAVERLIN_API /* exported through the .def file, with fixed ordinals */
#elif defined(__GNUC__)
#define TAVERLIN_API __attribute__((visibility("default")))
#else
#define TAVERLIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The one device type this library serves. */
#define TAVERLIN_DEVICE_TYPE 44u

/* Identifier flags of CanFrame.id and CanFdFrame.id. */
#define TAVERLIN_ID_EXTENDED 0x80000000u /* 29-bit identifier */
#define TAVERLIN_ID_REMOTE 0x40000000u   /* remote frame */
/* CanFdFrame.flags bit 0: the data phase uses the switched bit rate. */
#define TAVERLIN_FD_BRS 0x01u

/* VELA_SetReference reference types. */
#define TAVERLIN_REFERENCE_FILE 1u /* bytes name an INI file */
#define TAVERLIN_REFERENCE_TEXT 2u /* bytes are the INI text itself */

/* A classic CAN frame, 16 bytes. */
typedef struct TAVERLIN_CanFrame {
    uint32_t id;         /* bits 0-28 identifier, bit 31 extended, bit 30 remote */
    uint8_t dlc;         /* data bytes, 0..8 */
    uint8_t reserved[3]; /* zero in received frames, ignored when sending */
    uint8_t data[8];
} TAVERLIN_CanFrame;

/* A CAN FD frame, 72 bytes. */
typedef struct TAVERLIN_CanFdFrame {
    uint32_t id;         /* as in TAVERLIN_CanFrame */
    uint8_t len;         /* data bytes, 0..64 */
    uint8_t flags;       /* bit 0: bit-rate switch */
    uint8_t reserved[2]; /* zero in received frames, ignored when sending */
    uint8_t data[64];
} TAVERLIN_CanFdFrame;

/* One element of the array given to VELA_Transmit, 20 bytes. */
typedef struct TAVERLIN_TransmitRecord {
    TAVERLIN_CanFrame frame;
    uint32_t transmit_type; /* not interpreted */
} TAVERLIN_TransmitRecord;

/* One element of the array given to VELA_TransmitFD, 76 bytes. */
typedef struct TAVERLIN_FdTransmitRecord {
    TAVERLIN_CanFdFrame frame;
    uint32_t transmit_type; /* not interpreted */
} TAVERLIN_FdTransmitRecord;

/* One element of the array filled by VELA_Receive, 24 bytes. The timestamp
 * counts microseconds from the library's first use; it never restarts. */
typedef struct TAVERLIN_ReceiveRecord {
    TAVERLIN_CanFrame frame;
    uint64_t timestamp;
} TAVERLIN_ReceiveRecord;

/* One element of the array filled by VELA_ReceiveFD, 80 bytes. */
typedef struct TAVERLIN_FdReceiveRecord {
    TAVERLIN_CanFdFrame frame;
    uint64_t timestamp;
} TAVERLIN_FdReceiveRecord;

/* Filled by VELA_GetDeviceInf, 80 bytes; every value is fixed. */
typedef struct TAVERLIN_DeviceInfo {
    uint16_t hardware_version;  /* 0x0100 */
    uint16_t firmware_version;  /* 0x0100 */
    uint16_t driver_version;    /* 0x0100 */
    uint16_t interface_version; /* 0x0100 */
    uint16_t irq_number;        /* 0 */
    uint8_t channel_count;      /* 1 */
    char serial_number[20];     /* "1234567890" */
    char hardware_type[40];     /* "TAVERLIN" */
    uint8_t reserved[9];
} TAVERLIN_DeviceInfo;

/* Written as zeros by VELA_ReadChannelErrInfo: no bus errors are reported. */
typedef struct TAVERLIN_ChannelErrorInfo {
    uint8_t reserved[8];
} TAVERLIN_ChannelErrorInfo;

/* Written as zeros by VELA_ReadChannelStatus. */
typedef struct TAVERLIN_ChannelStatus {
    uint8_t reserved[12];
} TAVERLIN_ChannelStatus;

/* What one channel has seen since its last successful VELA_StartCAN, from
 * VELA_ReadChannelCounters. */
typedef struct TAVERLIN_ChannelCounters {
    uint64_t bytes_read;         /* from the serial line */
    uint64_t bytes_written;      /* to the serial line */
    uint64_t records_decoded;    /* frames put in the receive queues */
    uint64_t bytes_given_up;     /* passed over: FormatConversion bytes that
                                  * began no record where the records around
                                  * them were found, bytes held when the line
                                  * broke off */
    uint64_t frames_not_carried; /* CAN FD frames received on the classic path
                                  * (CAN/type 0) in Transparent, dropped */
    uint32_t write_timeouts;     /* writes not done within 1000 ms, or failed */
    uint32_t line_lost;          /* 1 once a read failed on the started port
                                  * (hang-up, device gone), else 0 */
} TAVERLIN_ChannelCounters;

/* What one channel has seen, from VELA_ReadChannelCountersEx: a record that
 * grows. The caller sets `size` to the size of the record it was built with;
 * the library fills only the fields that lie wholly within it, and fields
 * added later go at the end, so a program built against an older header
 * keeps working with a newer library and the other way round. */
typedef struct TAVERLIN_ChannelCountersEx {
    uint32_t size;               /* set by the caller: sizeof the record it was
                                  * built with; the library does not write it */
    uint32_t reserved;           /* written 0 */
    uint64_t bytes_read;         /* as in TAVERLIN_ChannelCounters */
    uint64_t bytes_written;
    uint64_t records_decoded;
    uint64_t bytes_given_up;
    uint64_t frames_not_carried;
    uint32_t write_timeouts;
    uint32_t line_lost;
    /* added in 0.2 */
    uint64_t boundary_changes;     /* FormatConversion: times the record
                                    * boundary was placed anew (after damage
                                    * or by the line's silences) */
    uint64_t undecided_boundaries; /* times two record boundaries fitted the
                                    * bytes and nothing on the line decided;
                                    * the library kept its boundary */
    uint32_t wrong_record_size;    /* 1 while the FormatConversion stream keeps
                                    * failing the record check at the
                                    * configured size (CAN/type) while records
                                    * of the other size would fit, else 0 */
    uint32_t reserved2;            /* written 0 */
} TAVERLIN_ChannelCountersEx;

/* The last argument of VELA_SetReference: 8 bytes on 32-bit builds, 16 on
 * 64-bit ones (the pointer keeps its natural alignment). The bytes need no
 * terminating NUL; a NUL among them ends the text. */
typedef struct TAVERLIN_ReferenceData {
    uint32_t length;
    const char* bytes;
} TAVERLIN_ReferenceData;

#if defined(__cplusplus)
#define TAVERLIN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define TAVERLIN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
/* Before C11: an array type of negative size stops the build, and the
 * typedef takes the semicolon that ISO C forbids on its own at file scope. */
#define TAVERLIN_GLUE2(a, b) a##b
#define TAVERLIN_GLUE(a, b) TAVERLIN_GLUE2(a, b)
#define TAVERLIN_STATIC_ASSERT(cond, msg) \
    typedef char TAVERLIN_GLUE(TAVERLIN_static_assert_, __LINE__)[(cond) ? 1 : -1]
#endif

TAVERLIN_STATIC_ASSERT(sizeof(TAVERLIN_CanFrame) == 16, "CanFrame is 16 bytes");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_CanFrame, dlc) == 4, "CanFrame.dlc at 4");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_CanFrame, reserved) == 5, "CanFrame.reserved at 5");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_CanFrame, data) == 8, "CanFrame.data at 8");
TAVERLIN_STATIC_ASSERT(sizeof(TAVERLIN_CanFdFrame) == 72, "CanFdFrame is 72 bytes");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_CanFdFrame, len) == 4, "CanFdFrame.len at 4");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_CanFdFrame, flags) == 5, "CanFdFrame.flags at 5");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_CanFdFrame, reserved) == 6, "CanFdFrame.reserved at 6");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_CanFdFrame, data) == 8, "CanFdFrame.data at 8");
TAVERLIN_STATIC_ASSERT(sizeof(TAVERLIN_TransmitRecord) == 20, "TransmitRecord is 20 bytes");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_TransmitRecord, transmit_type) == 16, "transmit_type at 16");
TAVERLIN_STATIC_ASSERT(sizeof(TAVERLIN_FdTransmitRecord) == 76, "FdTransmitRecord is 76 bytes");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_FdTransmitRecord, transmit_type) == 72, "transmit_type at 72");
TAVERLIN_STATIC_ASSERT(sizeof(TAVERLIN_ReceiveRecord) == 24, "ReceiveRecord is 24 bytes");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_ReceiveRecord, timestamp) == 16, "timestamp at 16");
TAVERLIN_STATIC_ASSERT(sizeof(TAVERLIN_FdReceiveRecord) == 80, "FdReceiveRecord is 80 bytes");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_FdReceiveRecord, timestamp) == 72, "timestamp at 72");
TAVERLIN_STATIC_ASSERT(sizeof(TAVERLIN_DeviceInfo) == 80, "DeviceInfo is 80 bytes");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_DeviceInfo, irq_number) == 8, "irq_number at 8");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_DeviceInfo, channel_count) == 10, "channel_count at 10");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_DeviceInfo, serial_number) == 11, "serial_number at 11");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_DeviceInfo, hardware_type) == 31, "hardware_type at 31");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_DeviceInfo, reserved) == 71, "reserved at 71");
TAVERLIN_STATIC_ASSERT(sizeof(TAVERLIN_ChannelErrorInfo) == 8, "ChannelErrorInfo is 8 bytes");
TAVERLIN_STATIC_ASSERT(sizeof(TAVERLIN_ChannelStatus) == 12, "ChannelStatus is 12 bytes");
TAVERLIN_STATIC_ASSERT(sizeof(TAVERLIN_ChannelCounters) == 48, "ChannelCounters is 48 bytes");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_ChannelCounters, write_timeouts) == 40, "write_timeouts at 40");
TAVERLIN_STATIC_ASSERT(sizeof(TAVERLIN_ChannelCountersEx) == 80, "ChannelCountersEx is 80 bytes");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_ChannelCountersEx, bytes_read) == 8, "bytes_read at 8");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_ChannelCountersEx, write_timeouts) == 48, "write_timeouts at 48");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_ChannelCountersEx, line_lost) == 52, "line_lost at 52");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_ChannelCountersEx, boundary_changes) == 56, "boundary_changes at 56");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_ChannelCountersEx, undecided_boundaries) == 64,
                       "undecided_boundaries at 64");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_ChannelCountersEx, wrong_record_size) == 72, "wrong_record_size at 72");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_ChannelCountersEx, reserved2) == 76, "reserved2 at 76");
TAVERLIN_STATIC_ASSERT(offsetof(TAVERLIN_ReferenceData, bytes) == sizeof(void*), "bytes after length");
TAVERLIN_STATIC_ASSERT(sizeof(TAVERLIN_ReferenceData) == 2 * sizeof(void*), "ReferenceData size");

/*
 * Handle-taking functions fail with 0 for a handle of 0, a device type other
 * than 44 in bits 16-31, or a device index of 32 or more in bits 8-15. None of
 * them checks that the device was opened; each acts on the device whatever
 * its state. Unless said otherwise a function does not block.
 *
 * Threads: any function may be called from any thread. On one device the
 * lifecycle calls (VELA_OpenDevice, VELA_InitCAN, VELA_StartCAN,
 * VELA_ResetCAN, VELA_CloseDevice) and VELA_SetReference run one at a time;
 * receivers never wait for them. No function lets an exception or a crash
 * out: a failure inside a call, running out of memory included, makes it
 * return 0 (a transmit: the count sent so far).
 *
 * Resources: a device holds no descriptor, event or thread until it is
 * opened or started, and gives them all back when it is closed. A call that
 * cannot get what it needs returns 0 and leaves the device as it was.
 *
 * Unloading: the library may be unloaded (FreeLibrary) while devices are
 * started; it returns at once, and each receive worker keeps the library
 * mapped until its device is closed (loaded again, the library is the same
 * one, with its devices as they were). A device that is never closed keeps
 * its worker, and the library, until the process ends. The Linux build is
 * never unmapped by dlclose, for the same reason. The process may exit with
 * devices started and receivers blocked.
 */

/* Probes COM<device_index> (opens it at 115200 8N1 and closes it at once).
 * Returns the device handle, or 0 when the device type is not 44, the index
 * is 32 or more, or the port has never been opened since the last close.
 * A device that is started returns its handle without probing. `reserved` is
 * ignored. Blocks for as long as the system takes to open the port. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_OpenDevice(uint32_t device_type, uint32_t device_index,
                                                    uint32_t reserved);

/* Stops reception (waiting at most about 100 ms for the worker), discards both
 * receive queues, lets what was written leave the line (at most 1 s), keeps
 * the line silent for the rest of the frame gap since the last byte (at most
 * 1 s), then closes the port (waiting at most 1 s for a reader frozen in a
 * read, which lets go of the port when it leaves; on Windows a cancelled read
 * or write is waited for until the driver has completed the cancellation, as
 * the driver owns its buffer until then) and forgets the handle;
 * every receiver that waits on the device returns 0, whether or not the
 * device was open when it began. A Modbus message begun is dropped. Returns
 * 1. It waits for a transmission on another thread only as long as the
 * record being written. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_CloseDevice(uint32_t device_handle);

/* Writes the fixed 80-byte device record. Returns 1, or 0 for a null record.
 * The device need not be open. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_GetDeviceInf(uint32_t device_handle,
                                                      TAVERLIN_DeviceInfo* info);

/* Sets the channel byte of the device's stored handle to the low byte of
 * channel_index and returns the resulting channel handle. The initialisation
 * record is not read: the CAN settings come from the configuration. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_InitCAN(uint32_t device_handle, uint32_t channel_index,
                                                 const void* init_config);

/* Opens the port with the configured line settings, a read gap of
 * FORWARD/uart_frame_timeout ms (or one character time when that is 0),
 * discards both receive queues and starts the receive worker, and the
 * channel's counters from 0. A port that is open already is first closed as
 * VELA_CloseDevice closes it, waiting for the written bytes and the gap; a
 * worker of an earlier start that outlived its stop is waited for at most
 * 2 s. Returns 1, or 0 when that worker is still there, the port cannot be
 * opened or configured, or the worker's thread or events cannot be made: the
 * device is then stopped (no worker, no port). It waits for a transmission
 * on another thread only as long as the record being written. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_StartCAN(uint32_t channel_handle);

/* Stops reception as VELA_CloseDevice does but keeps the device open.
 * Returns 1. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_ResetCAN(uint32_t channel_handle);

/* Discards both receive queues. Returns 1 for channel 0, else 0. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_ClearBuffer(uint32_t channel_handle);

/* Writes 8 zero bytes (no bus errors are reported). Returns 1, or 0 for a
 * null record. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_ReadChannelErrInfo(uint32_t channel_handle,
                                                            TAVERLIN_ChannelErrorInfo* info);

/* Writes 12 zero bytes. Returns 1, or 0 for a null record. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_ReadChannelStatus(uint32_t channel_handle,
                                                           TAVERLIN_ChannelStatus* status);

/* Encodes the frames in the configured FORWARD/mode and writes each one as a
 * write of its own, keeping the line silent for FORWARD/uart_frame_timeout ms
 * after the previous write's last byte has left it (0: no pause).
 * Returns the number of leading records sent; it stops at the first record
 * that cannot be encoded or written. Each write may block up to 1000 ms.
 * A null array gives 0. Calls from several threads on one device take turns
 * record by record, first come first served, so no caller waits for another
 * one's whole batch. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_Transmit(uint32_t channel_handle,
                                                  const TAVERLIN_TransmitRecord* records,
                                                  uint32_t count);

/* Waits up to wait_ms milliseconds (-1: without limit, 0: not at all) until
 * at least one classic frame is queued, then copies at most `count` of them,
 * oldest first. Returns the number copied; a null array gives 0. A close or
 * reset of the device on another thread ends the wait with 0, also for a
 * wait that began before the device was opened. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_Receive(uint32_t channel_handle,
                                                 TAVERLIN_ReceiveRecord* records, uint32_t count,
                                                 int32_t wait_ms);

/* VELA_Transmit for CAN FD frames. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_TransmitFD(uint32_t channel_handle,
                                                    const TAVERLIN_FdTransmitRecord* records,
                                                    uint32_t count);

/* VELA_Receive for CAN FD frames (received while CAN/type is not 0). */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_ReceiveFD(uint32_t channel_handle,
                                                   TAVERLIN_FdReceiveRecord* records,
                                                   uint32_t count, int32_t wait_ms);

/* The device offers no property interface: always a null pointer. */
TAVERLIN_API void* TAVERLIN_CALL GetIProperty(uint32_t device_handle);

/* Counterpart of GetIProperty; the same function under another name.
 * Always 0. */
TAVERLIN_API uint32_t TAVERLIN_CALL ReleaseIProperty(void* property);

/* Number of records waiting: frame type 0 counts classic frames, any other
 * value CAN FD frames. 0 for a channel other than 0. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_GetReceiveNum(uint32_t channel_handle,
                                                       uint8_t frame_type);

/* Checks device type and index; returns 1. Nothing is read or written. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_GetReference(uint32_t device_type,
                                                      uint32_t device_index,
                                                      uint32_t channel_index,
                                                      uint32_t reference_type, void* value);

/* Loads the INI configuration: reference type 1 names a file, 2 passes the
 * text itself, in the process's narrow code page (UTF-8 on Linux). Returns 1
 * when the sections UART, CAN and FORWARD were all read, else 0. Works in
 * every state; a conversion change applies to the bytes read after the call
 * returns and to the next frame sent, a line setting at the next
 * VELA_StartCAN. Blocks while the file is read. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_SetReference(uint32_t device_type,
                                                      uint32_t device_index,
                                                      uint32_t channel_index,
                                                      uint32_t reference_type,
                                                      const TAVERLIN_ReferenceData* reference);

/* Beyond the eighteen exports (ordinal 19): copies the channel's counters
 * into `counters`, the fixed record of 0.1 (VELA_ReadChannelCountersEx
 * gives them all). They count from the last successful VELA_StartCAN (all 0
 * before the first); reading them changes nothing. Returns 1, or 0 for a null
 * record or a channel other than 0. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_ReadChannelCounters(uint32_t channel_handle,
                                                             TAVERLIN_ChannelCounters* counters);

/* Ordinal 20: copies the channel's counters into `counters`, as
 * VELA_ReadChannelCounters does, with the fields that record lacks. The
 * caller sets counters->size (sizeof(TAVERLIN_ChannelCountersEx) as it was
 * built); the library writes every field that lies wholly within that many
 * bytes, `size` itself excepted, and nothing past them, so a record built
 * against an older header gets its fields only and a newer one gets the
 * fields this library knows (the rest left as they were). Returns 1, or 0
 * for a null record, a size below 8 or a channel other than 0 (nothing is
 * written then). Any thread; does not block. */
TAVERLIN_API uint32_t TAVERLIN_CALL VELA_ReadChannelCountersEx(uint32_t channel_handle,
                                                               TAVERLIN_ChannelCountersEx* counters);

#ifdef __cplusplus
}
#endif

#endif /* TAVERLIN_H */
