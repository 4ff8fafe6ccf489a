// COM ports on kernel32. Every read and write is one overlapped operation
// with its own event, so the receive worker and a transmitting thread can use
// the port at the same time.
#include "platform/serial_line.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/win32/event_native.h"

namespace taverlin::platform {

namespace {

// Discards what the driver still holds to send. A port whose bytes are
// with the far end once written reports none queued, and keeps them.
void DiscardUnsent(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status = {};
    if (ClearCommError(port, &errors, &status) && status.cbOutQue > 0) {
        PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR);
    }
}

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
    // This operation only: a write of another thread on the same handle
    // goes on.
    CancelIoEx(port, operation.record());
    DWORD moved = 0;
    GetOverlappedResult(port, operation.record(), &moved, TRUE);
    done = moved;
}

// Read time-outs: a read takes one byte, without limit (a limit of 0) or for
// at most `limit_ms`, then exactly as many as the driver holds, which are
// there at once.
constexpr uint32_t kTimeoutsUnset = 0xFFFFFFFFu;

COMMTIMEOUTS TimeoutsOf(uint32_t limit_ms) {
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadTotalTimeoutConstant = limit_ms;
    return timeouts;
}

// The driver counts whole milliseconds; a limit is never shortened to none.
uint32_t LimitMs(uint32_t limit_us) {
    if (limit_us == kReadWithoutLimit) return 0;
    const uint32_t ms = limit_us / 1000 + (limit_us % 1000 != 0 ? 1 : 0);
    return ms > 0 ? ms : 1;
}

// Bytes the driver holds received and not yet read.
DWORD InputQueued(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status = {};
    return ClearCommError(port, &errors, &status) ? status.cbInQue : 0;
}

// One open port and the reads and writes using it. Close raises `abort`,
// which ends their waits, and closes the handle only once no one uses it,
// so an operation never goes on with a handle value that the system may
// already have given to something else.
struct Connection {
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE abort = nullptr;  // manual reset
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE idle = CONDITION_VARIABLE_INIT;
    int users = 0;
    bool closing = false;
    bool orphaned = false;  // Close gave up waiting: the last user disposes of it
    // The read limit this handle holds, in milliseconds, as far as reads
    // know: set only by the reading thread.
    uint32_t applied_ms = kTimeoutsUnset;
};

// The longest Close waits for a reader or writer to leave; one that is
// frozen (a debugger, a suspended thread) lets go of the port when it leaves.
constexpr DWORD kCloseWaitLimitMs = 1000;

// Lets go of the port once no one uses it any more.
void Dispose(Connection* connection) {
    CloseHandle(connection->port);
    CloseHandle(connection->abort);
    delete connection;
}

// Holds a connection for the duration of one operation.
class Use {
public:
    explicit Use(Connection* connection) : connection_(connection) {}
    ~Use() {
        if (connection_ == nullptr) return;
        AcquireSRWLockExclusive(&connection_->lock);
        bool dispose = false;
        if (--connection_->users == 0) {
            WakeAllConditionVariable(&connection_->idle);
            dispose = connection_->orphaned;
        }
        ReleaseSRWLockExclusive(&connection_->lock);
        if (dispose) Dispose(connection_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Connection* get() const { return connection_; }
    HANDLE port() const { return connection_->port; }

private:
    Connection* connection_;
};

// Completes an operation that ReadFile or WriteFile has just started
// (`started` is their result): waits up to `limit_ms` for it, or until the
// connection is closed or `stop` is signalled, then fetches its count.
bool Finish(const Connection& connection, Operation& operation, BOOL started, HANDLE stop, DWORD limit_ms,
            uint32_t& done) {
    const HANDLE port = connection.port;
    if (!started) {
        // Nothing is pending on this record, so it is free at once; there
        // is nothing to cancel.
        if (GetLastError() != ERROR_IO_PENDING) return false;
        const HANDLE waits[3] = {operation.event(), connection.abort, stop};
        const DWORD count = stop != nullptr ? 3 : 2;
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

// Bits of one character on the line, for the time the output queue needs.
uint32_t CharacterBits(const DCB& settings) {
    return 1u + settings.ByteSize + (settings.Parity != NOPARITY ? 1u : 0u) +
           (settings.StopBits == TWOSTOPBITS ? 2u : 1u);
}

}  // namespace

struct SerialLine::Native {
    SRWLOCK lock = SRWLOCK_INIT;  // guards `connection` against Close during a Use
    Connection* connection = nullptr;
    // The device-control record last read from or applied to the driver;
    // every field other than the four line settings passes through as the
    // driver reported it.
    DCB settings = FallbackSettings();

    // A use of the open connection, or of none when the port is closed or
    // closing.
    Connection* Acquire() {
        AcquireSRWLockShared(&lock);
        Connection* open = connection;
        Connection* found = nullptr;
        if (open != nullptr) {
            AcquireSRWLockExclusive(&open->lock);
            if (!open->closing) {
                ++open->users;
                found = open;
            }
            ReleaseSRWLockExclusive(&open->lock);
        }
        ReleaseSRWLockShared(&lock);
        return found;
    }

    // Gives the port the time-outs of a read with this limit, unless it has
    // them.
    void PrepareRead(Connection& connection, uint32_t limit_ms) {
        if (connection.applied_ms == limit_ms) return;
        COMMTIMEOUTS timeouts = TimeoutsOf(limit_ms);
        connection.applied_ms = SetCommTimeouts(connection.port, &timeouts) ? limit_ms : kTimeoutsUnset;
    }

    // One ReadFile; `timed_out` tells a read that ran out its total
    // time-out, which some drivers (Wine's) report as a failure rather than
    // as a read of fewer bytes.
    bool ReadOnce(const Connection& connection, uint8_t* buffer, uint32_t capacity, uint32_t& got, HANDLE stop,
                  bool* timed_out = nullptr) {
        Operation operation;
        if (!operation.Valid()) return false;
        const BOOL started = ReadFile(connection.port, buffer, capacity, nullptr, operation.record());
        if (Finish(connection, operation, started, stop, INFINITE, got)) return true;
        if (timed_out != nullptr) *timed_out = operation.record()->Internal == STATUS_TIMEOUT;
        return false;
    }

    bool Read(uint8_t* buffer, uint32_t capacity, uint32_t& got, const Event* stop, uint32_t limit_us) {
        got = 0;
        Use use(Acquire());
        if (use.get() == nullptr || capacity == 0) return false;
        const HANDLE stop_handle = stop != nullptr ? stop->native().handle : nullptr;
        if (stop_handle != nullptr && WaitForSingleObject(stop_handle, 0) == WAIT_OBJECT_0) return false;
        const uint32_t limit_ms = LimitMs(limit_us);
        PrepareRead(*use.get(), limit_ms);
        bool timed_out = false;
        const bool read = ReadOnce(*use.get(), buffer, 1, got, stop_handle, &timed_out);
        // No byte: within a limit a pause; without limit nothing to report.
        if (!read || got == 0) return limit_ms != 0 && (read || timed_out);
        const DWORD queued = InputQueued(use.port());
        uint32_t more = 0;
        if (queued > 0 && ReadOnce(*use.get(), buffer + 1, queued < capacity - 1 ? queued : capacity - 1, more,
                                   stop_handle)) {
            got += more;
        }
        return true;
    }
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
    const HANDLE abort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (abort == nullptr) {
        CloseHandle(port);
        return false;
    }
    auto* connection = new Connection;
    connection->port = port;
    connection->abort = abort;
    AcquireSRWLockExclusive(&native_->lock);
    native_->connection = connection;
    ReleaseSRWLockExclusive(&native_->lock);
    return true;
}

bool SerialLine::IsOpen() const {
    AcquireSRWLockShared(&native_->lock);
    const bool open = native_->connection != nullptr;
    ReleaseSRWLockShared(&native_->lock);
    return open;
}

bool SerialLine::ReadSettings(LineSettings& settings) {
    Use use(native_->Acquire());
    if (use.get() == nullptr) return false;
    DCB reported = {};
    reported.DCBlength = sizeof(DCB);
    if (!GetCommState(use.port(), &reported)) return false;
    native_->settings = reported;
    settings.baud = reported.BaudRate;
    settings.data_bits = reported.ByteSize;
    settings.parity = reported.Parity;
    settings.stop_bits = reported.StopBits;
    return true;
}

bool SerialLine::ApplySettings(const LineSettings& settings) {
    Use use(native_->Acquire());
    if (use.get() == nullptr) return false;
    DCB wanted = native_->settings;
    wanted.DCBlength = sizeof(DCB);
    wanted.BaudRate = settings.baud;
    wanted.ByteSize = settings.data_bits;
    wanted.Parity = settings.parity;
    wanted.StopBits = settings.stop_bits;
    if (!SetCommState(use.port(), &wanted)) return false;
    native_->settings = wanted;
    return true;
}

void SerialLine::RecommendBuffers(uint32_t input_bytes, uint32_t output_bytes) {
    Use use(native_->Acquire());
    if (use.get() != nullptr) SetupComm(use.port(), input_bytes, output_bytes);
}

void SerialLine::Purge() {
    Use use(native_->Acquire());
    if (use.get() == nullptr) return;
    // All four actions: after a wait until sent (the close) nothing is
    // queued to send any more, and what a failed wait left is discarded.
    PurgeComm(use.port(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

void SerialLine::Close() {
    AcquireSRWLockExclusive(&native_->lock);
    Connection* connection = native_->connection;
    native_->connection = nullptr;
    ReleaseSRWLockExclusive(&native_->lock);
    if (connection == nullptr) return;
    AcquireSRWLockExclusive(&connection->lock);
    connection->closing = true;
    SetEvent(connection->abort);
    const ULONGLONG deadline = GetTickCount64() + kCloseWaitLimitMs;
    while (connection->users > 0) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline ||
            (!SleepConditionVariableSRW(&connection->idle, &connection->lock, static_cast<DWORD>(deadline - now), 0) &&
             GetLastError() != ERROR_TIMEOUT)) {
            break;
        }
    }
    const bool in_use = connection->users > 0;
    connection->orphaned = in_use;
    ReleaseSRWLockExclusive(&connection->lock);
    if (!in_use) Dispose(connection);
}

bool SerialLine::ReadArrived(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t limit_us,
                             const Event* stop) {
    return native_->Read(buffer, capacity, got, stop, limit_us);
}

bool SerialLine::Write(const uint8_t* bytes, uint32_t length, uint32_t& written,
                       uint32_t limit_ms, int64_t* handed_on) {
    written = 0;
    Use use(native_->Acquire());
    if (use.get() == nullptr) return false;
    Operation operation;
    if (!operation.Valid()) return false;
    const BOOL started = WriteFile(use.port(), bytes, length, nullptr, operation.record());
    const bool finished = Finish(*use.get(), operation, started, nullptr, limit_ms, written);
    // The driver may take the bytes at any time until the write completes
    // (Wine hands them to the pseudo-terminal then): only a reading after
    // the completion is never earlier than that.
    if (handed_on != nullptr && written > 0) ReadCounter(*handed_on);
    if (finished) return true;
    // What the cancelled write left in the driver would go out after the
    // failure was reported, and perhaps closer than the gap before the next
    // frame.
    DiscardUnsent(use.port());
    return false;
}

SendWait SerialLine::WaitUntilSent(uint32_t limit_ms) {
    Use use(native_->Acquire());
    if (use.get() == nullptr) return SendWait::kNothingQueued;
    const ULONGLONG deadline = GetTickCount64() + limit_ms;
    const DCB& settings = native_->settings;
    const ULONGLONG micros_per_byte =
        settings.BaudRate > 0 ? 1000000ull * CharacterBits(settings) / settings.BaudRate : 1000;
    for (SendWait found = SendWait::kNothingQueued;; found = SendWait::kSent) {
        DWORD errors = 0;
        COMSTAT status = {};
        if (!ClearCommError(use.port(), &errors, &status) || status.cbOutQue == 0) return found;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return SendWait::kStillQueued;
        // The queue drains at the line rate: sleep for what it still needs.
        ULONGLONG wait_ms = (status.cbOutQue * micros_per_byte + 999) / 1000;
        if (wait_ms > deadline - now) wait_ms = deadline - now;
        if (WaitForSingleObject(use.get()->abort, static_cast<DWORD>(wait_ms)) == WAIT_OBJECT_0) {
            return SendWait::kStillQueued;
        }
    }
}

}  // namespace taverlin::platform
