// COM ports on kernel32. Every read and write is one overlapped operation
// with its own event, so the receive worker and a transmitting thread can use
// the port at the same time.
#include "platform/serial_line.h"

#include <atomic>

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
    CancelIo(port);
    DWORD moved = 0;
    GetOverlappedResult(port, operation.record(), &moved, TRUE);
    done = moved;
}

// Read time-outs of the two kinds of read. A burst read waits for its
// first byte without end, then ends once the line has been silent for the
// gap; a read of what has arrived returns at once with what is there
// (MAXDWORD as the interval and no totals asks for exactly that).
enum class ReadKind { kUnset, kBurst, kImmediate };

COMMTIMEOUTS TimeoutsOf(ReadKind kind, uint32_t gap_ms) {
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = kind == ReadKind::kBurst ? gap_ms : MAXDWORD;
    return timeouts;
}

// A time limit on the performance counter: the system tick may step by
// 15.6 ms, longer than most gaps.
class MicroDeadline {
public:
    explicit MicroDeadline(DWORD limit_ms) : endless_(limit_ms == INFINITE) {
        LARGE_INTEGER now;
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&now);
        end_ = now.QuadPart + frequency_.QuadPart * limit_ms / 1000;
    }
    // Whole milliseconds left, rounded up; INFINITE for no limit.
    DWORD LeftMs() const {
        if (endless_) return INFINITE;
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        if (now.QuadPart >= end_ || frequency_.QuadPart <= 0) return 0;
        return static_cast<DWORD>(((end_ - now.QuadPart) * 1000 + frequency_.QuadPart - 1) / frequency_.QuadPart);
    }

private:
    bool endless_;
    LARGE_INTEGER frequency_;
    LONGLONG end_;
};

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
    // The read time-outs this handle holds, as far as reads know: set only
    // by the reading thread, forgotten when the gap changes.
    std::atomic<ReadKind> applied{ReadKind::kUnset};
};

// Holds a connection for the duration of one operation.
class Use {
public:
    explicit Use(Connection* connection) : connection_(connection) {}
    ~Use() {
        if (connection_ == nullptr) return;
        AcquireSRWLockExclusive(&connection_->lock);
        if (--connection_->users == 0) WakeAllConditionVariable(&connection_->idle);
        ReleaseSRWLockExclusive(&connection_->lock);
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
        if (GetLastError() != ERROR_IO_PENDING) {
            // Nothing is pending on this record, so it is free at once.
            CancelIo(port);
            return false;
        }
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

bool InputWaiting(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status = {};
    return ClearCommError(port, &errors, &status) && status.cbInQue > 0;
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
    std::atomic<uint32_t> gap_ms{1};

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

    // Gives the port the time-outs of a read of `kind`, unless it has them.
    void PrepareRead(Connection& connection, ReadKind kind) {
        if (connection.applied.exchange(kind) == kind) return;
        COMMTIMEOUTS timeouts = TimeoutsOf(kind, gap_ms.load());
        // The event the wait for a first byte waits for.
        if (kind == ReadKind::kImmediate) SetCommMask(connection.port, EV_RXCHAR);
        if (!SetCommTimeouts(connection.port, &timeouts)) connection.applied.store(ReadKind::kUnset);
    }

    bool ReadOnce(const Connection& connection, uint8_t* buffer, uint32_t capacity, uint32_t& got, HANDLE stop) {
        Operation operation;
        if (!operation.Valid()) return false;
        const BOOL started = ReadFile(connection.port, buffer, capacity, nullptr, operation.record());
        return Finish(connection, operation, started, stop, INFINITE, got);
    }

    // Waits for a byte to arrive, up to `limit_ms`: 1 one came (or was
    // there already), 0 none came, -1 failure, close or stop.
    int WaitForByte(const Connection& connection, HANDLE stop, DWORD limit_ms) {
        Operation operation;
        if (!operation.Valid()) return -1;
        DWORD mask = 0;
        if (WaitCommEvent(connection.port, &mask, operation.record())) return 1;
        if (GetLastError() != ERROR_IO_PENDING) return -1;
        uint32_t unused = 0;
        // A byte that came before the wait began need not raise it.
        if (InputWaiting(connection.port)) {
            Abandon(connection.port, operation, unused);
            return 1;
        }
        const HANDLE waits[3] = {operation.event(), connection.abort, stop};
        const DWORD result = WaitForMultipleObjects(stop != nullptr ? 3 : 2, waits, FALSE, limit_ms);
        if (result == WAIT_OBJECT_0) return 1;
        Abandon(connection.port, operation, unused);
        return result == WAIT_TIMEOUT ? 0 : -1;
    }

    bool Read(uint8_t* buffer, uint32_t capacity, uint32_t& got, const Event* stop, bool within_gap,
              ReadKind kind) {
        got = 0;
        Use use(Acquire());
        if (use.get() == nullptr) return false;
        const HANDLE stop_handle = stop != nullptr ? stop->native().handle : nullptr;
        if (stop_handle != nullptr && WaitForSingleObject(stop_handle, 0) == WAIT_OBJECT_0) return false;
        PrepareRead(*use.get(), kind);
        if (kind == ReadKind::kBurst) return ReadOnce(*use.get(), buffer, capacity, got, stop_handle);
        // The gap counts from the start of the call, however often the
        // driver reports a byte that a read then does not find.
        const MicroDeadline deadline(within_gap ? gap_ms.load() : INFINITE);
        for (;;) {
            // Read only what is there: some drivers let even this read wait
            // for a first byte, which would hide a silence.
            if (InputWaiting(use.port())) {
                if (!ReadOnce(*use.get(), buffer, capacity, got, stop_handle)) return false;
                if (got > 0) return true;
            }
            const int arrived = WaitForByte(*use.get(), stop_handle, deadline.LeftMs());
            if (arrived <= 0) return arrived == 0;  // 0: silent for the gap
        }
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

void SerialLine::SetReadGap(uint32_t gap_ms) {
    native_->gap_ms.store(gap_ms);
    // The next read sets the time-outs of its kind with this gap. Only the
    // reading thread sets them, so a read never runs under the time-outs
    // of the other kind.
    Use use(native_->Acquire());
    if (use.get() != nullptr) use.get()->applied.store(ReadKind::kUnset);
}

void SerialLine::Purge() {
    Use use(native_->Acquire());
    if (use.get() == nullptr) return;
    PurgeComm(use.port(), PURGE_RXABORT | PURGE_RXCLEAR);
    DiscardUnsent(use.port());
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
    while (connection->users > 0) SleepConditionVariableSRW(&connection->idle, &connection->lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&connection->lock);
    CloseHandle(connection->port);
    CloseHandle(connection->abort);
    delete connection;
}

bool SerialLine::Read(uint8_t* buffer, uint32_t capacity, uint32_t& got, const Event* stop) {
    return native_->Read(buffer, capacity, got, stop, false, ReadKind::kBurst);
}

bool SerialLine::ReadArrived(uint8_t* buffer, uint32_t capacity, uint32_t& got, bool within_gap,
                             const Event* stop) {
    return native_->Read(buffer, capacity, got, stop, within_gap, ReadKind::kImmediate);
}

bool SerialLine::Write(const uint8_t* bytes, uint32_t length, uint32_t& written,
                       uint32_t limit_ms) {
    written = 0;
    Use use(native_->Acquire());
    if (use.get() == nullptr) return false;
    Operation operation;
    if (!operation.Valid()) return false;
    const BOOL started = WriteFile(use.port(), bytes, length, nullptr, operation.record());
    if (Finish(*use.get(), operation, started, nullptr, limit_ms, written)) return true;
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
