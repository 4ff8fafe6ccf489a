// Serial ports on termios and poll. The port name "\\.\COMn" stands for the
// device in the environment variable TAVERLIN_COMn when it is set, else for
// /dev/ttySn; any other name is a device path. Reads and writes wait in
// poll() together with an abort descriptor, so Purge and Close can end them
// at once, as cancelling overlapped I/O does on Windows.
#include "platform/serial_line.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/clock.h"
#include "platform/posix/event_native.h"
#include "platform/posix/utf8_path.h"
#include "platform/posix/wait_deadline.h"

namespace taverlin::platform {

namespace {

constexpr char16_t kComPrefix[] = u"\\\\.\\COM";

// The device path behind a port name; empty when there is none.
std::string DevicePath(const std::u16string& name) {
    const std::u16string prefix(kComPrefix);
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) {
        std::string path;
        return ToUtf8(name, path) ? path : std::string();
    }
    std::string digits;
    for (size_t at = prefix.size(); at < name.size(); ++at) {
        if (name[at] < u'0' || name[at] > u'9' || digits.size() >= 3) return std::string();
        digits.push_back(static_cast<char>(name[at]));
    }
    const std::string variable = "TAVERLIN_COM" + digits;
    const char* mapped = std::getenv(variable.c_str());
    if (mapped != nullptr && *mapped != '\0') return mapped;
    return "/dev/ttyS" + digits;
}

struct BaudCode {
    uint32_t baud;
    speed_t code;
};

constexpr BaudCode kBaudCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool CodeOfBaud(uint32_t baud, speed_t& code) {
    for (const BaudCode& entry : kBaudCodes) {
        if (entry.baud == baud) {
            code = entry.code;
            return true;
        }
    }
    return false;
}

uint32_t BaudOfCode(speed_t code) {
    for (const BaudCode& entry : kBaudCodes) {
        if (entry.code == code) return entry.baud;
    }
    return 0;
}

// One open descriptor and the readers and writers using it. Close raises
// `abort`, waits until no one uses the descriptor any more and only then
// closes it, so a descriptor number is never reused under a pending read.
struct Connection {
    int fd = -1;
    int abort = -1;
    std::mutex mutex;
    std::condition_variable idle;
    int users = 0;
    bool closing = false;
    bool orphaned = false;  // Close gave up waiting: the last user disposes of it
};

// The longest Close waits for a reader or writer to leave; one that is
// frozen (a debugger, a stopped process) lets go of the port when it leaves.
constexpr auto kCloseWaitLimit = std::chrono::milliseconds(1000);

void Dispose(Connection* connection);

// Holds a connection for the duration of one read or write.
class Use {
public:
    explicit Use(Connection* connection) : connection_(connection) {}
    ~Use() {
        if (connection_ == nullptr) return;
        bool dispose = false;
        {
            std::lock_guard<std::mutex> hold(connection_->mutex);
            if (--connection_->users == 0) {
                connection_->idle.notify_all();
                dispose = connection_->orphaned;
            }
        }
        if (dispose) Dispose(connection_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Connection* get() const { return connection_; }

private:
    Connection* connection_;
};

void RaiseAbort(int abort) {
    const uint64_t one = 1;
    while (write(abort, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Bits of one character on the line, for the time the output queue needs.
uint32_t CharacterBits(const termios& settings) {
    uint32_t bits = 2;  // start and stop
    switch (settings.c_cflag & CSIZE) {
        case CS5: bits += 5; break;
        case CS6: bits += 6; break;
        case CS7: bits += 7; break;
        default: bits += 8; break;
    }
    if (settings.c_cflag & PARENB) ++bits;
    if (settings.c_cflag & CSTOPB) ++bits;
    return bits;
}

// The descriptors a read waits on: the port, the abort signal and, when
// there is one, the stop event.
class ReadWatch {
public:
    ReadWatch(const Connection& connection, const Event* stop)
        : fds_{{connection.fd, POLLIN, 0}, {connection.abort, POLLIN, 0}, {-1, POLLIN, 0}}, count_(2) {
        if (stop != nullptr && stop->native().fd >= 0) {
            fds_[2].fd = stop->native().fd;
            count_ = 3;
        }
    }
    int Wait(uint32_t timeout_ms) { return PollFor(fds_, count_, timeout_ms); }
    int WaitNanos(int64_t timeout_ns) { return PollForNanos(fds_, count_, timeout_ns); }
    bool Interrupted() const { return fds_[1].revents != 0 || (count_ == 3 && fds_[2].revents != 0); }
    bool Readable() const { return (fds_[0].revents & POLLIN) != 0; }

private:
    pollfd fds_[3];
    nfds_t count_;
};

// Discards what the driver still holds to send. A terminal without an
// output queue of its own (a pseudo-terminal, whose bytes are with the far
// end once written) reports none, and then nothing is discarded.
void DiscardUnsent(int fd) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) tcflush(fd, TCOFLUSH);
}

// Lets go of the port once no one uses it any more.
void Dispose(Connection* connection) {
    tcflush(connection->fd, TCIFLUSH);
    DiscardUnsent(connection->fd);
    ioctl(connection->fd, TIOCNXCL);
    close(connection->fd);
    close(connection->abort);
    delete connection;
}

// Asks a USB serial driver to hand on received bytes at once instead of
// collecting them for its latency timer. Drivers without the mode (and
// pseudo-terminals) refuse, which changes nothing.
void AskForLowLatency(int fd) {
    serial_struct serial;
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
    if (serial.flags & ASYNC_LOW_LATENCY) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
}

}  // namespace

struct SerialLine::Native {
    std::mutex mutex;  // guards `connection` against Close during a Use
    Connection* connection = nullptr;
    uint32_t baud = 115200;
    uint32_t character_bits = 10;

    // A use of the open connection, or of none when the port is closed or
    // closing.
    Connection* Acquire() {
        std::lock_guard<std::mutex> hold(mutex);
        if (connection == nullptr) return nullptr;
        std::lock_guard<std::mutex> hold_connection(connection->mutex);
        if (connection->closing) return nullptr;
        ++connection->users;
        return connection;
    }

    // Waits until the output queue is empty or `deadline` has passed. The
    // queue drains at the line rate, so it sleeps for as long as the bytes
    // still queued need instead of polling in small steps.
    bool WaitDrained(const Connection& connection, int64_t deadline) const {
        const int64_t nanos_per_byte =
            static_cast<int64_t>(character_bits) * 1000000000 / static_cast<int64_t>(baud > 0 ? baud : 1);
        for (;;) {
            int queued = 0;
            if (ioctl(connection.fd, TIOCOUTQ, &queued) != 0) return false;
            if (queued <= 0) return true;
            const int64_t left = deadline - MonotonicNanos();
            if (left <= 0) return false;
            int64_t drain = queued * nanos_per_byte + 100000;
            if (drain > left) drain = left;
            pollfd abort_watch{connection.abort, POLLIN, 0};
            if (PollForNanos(&abort_watch, 1, drain) != 0) return false;
        }
    }
};

SerialLine::SerialLine() : native_(std::make_unique<Native>()) {}
SerialLine::~SerialLine() { Close(); }

bool SerialLine::Open(const std::u16string& name, bool /*overlapped: always so here*/) {
    Close();
    const std::string path = DevicePath(name);
    if (path.empty()) return false;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    termios settings;
    // flock keeps out every other opener that asks for it, this process's
    // own second open included; TIOCEXCL refuses even plain opens of the
    // terminal (except by a privileged process).
    if (tcgetattr(fd, &settings) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        close(fd);
        return false;
    }
    const int abort = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (abort < 0) {
        close(fd);
        return false;
    }
    AskForLowLatency(fd);
    auto* connection = new Connection;
    connection->fd = fd;
    connection->abort = abort;
    std::lock_guard<std::mutex> hold(native_->mutex);
    native_->connection = connection;
    return true;
}

bool SerialLine::IsOpen() const {
    std::lock_guard<std::mutex> hold(native_->mutex);
    return native_->connection != nullptr;
}

bool SerialLine::ReadSettings(LineSettings& settings) {
    Use use(native_->Acquire());
    if (use.get() == nullptr) return false;
    termios reported;
    if (tcgetattr(use.get()->fd, &reported) != 0) return false;
    settings.baud = BaudOfCode(cfgetospeed(&reported));
    switch (reported.c_cflag & CSIZE) {
        case CS5: settings.data_bits = 5; break;
        case CS6: settings.data_bits = 6; break;
        case CS7: settings.data_bits = 7; break;
        default: settings.data_bits = 8; break;
    }
    if ((reported.c_cflag & PARENB) == 0) {
        settings.parity = kParityNone;
    } else if (reported.c_cflag & CMSPAR) {
        settings.parity = (reported.c_cflag & PARODD) ? kParityMark : kParitySpace;
    } else {
        settings.parity = (reported.c_cflag & PARODD) ? kParityOdd : kParityEven;
    }
    settings.stop_bits = (reported.c_cflag & CSTOPB) ? kStopBitsTwo : kStopBitsOne;
    return true;
}

bool SerialLine::ApplySettings(const LineSettings& settings) {
    Use use(native_->Acquire());
    if (use.get() == nullptr) return false;
    const int fd = use.get()->fd;
    termios wanted;
    if (tcgetattr(fd, &wanted) != 0) return false;
    speed_t speed;
    if (!CodeOfBaud(settings.baud, speed)) return false;
    tcflag_t size;
    switch (settings.data_bits) {
        case 5: size = CS5; break;
        case 6: size = CS6; break;
        case 7: size = CS7; break;
        case 8: size = CS8; break;
        default: return false;
    }
    tcflag_t parity;
    switch (settings.parity) {
        case kParityNone: parity = 0; break;
        case kParityOdd: parity = PARENB | PARODD; break;
        case kParityEven: parity = PARENB; break;
        case kParityMark: parity = PARENB | CMSPAR | PARODD; break;
        case kParitySpace: parity = PARENB | CMSPAR; break;
        default: return false;
    }
    if (settings.stop_bits > kStopBitsTwo) return false;
    // Raw bytes both ways: no echo, no line editing, no translation and no
    // software flow control, which would swallow XON/XOFF bytes of a frame.
    // Hardware flow control stays as the driver had it.
    cfmakeraw(&wanted);
    wanted.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    wanted.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    wanted.c_cflag |= size | parity | CLOCAL | CREAD;
    // One and a half stop bits do not exist here; two are the closer choice.
    if (settings.stop_bits != kStopBitsOne) wanted.c_cflag |= CSTOPB;
    wanted.c_cc[VMIN] = 0;
    wanted.c_cc[VTIME] = 0;
    cfsetispeed(&wanted, speed);
    cfsetospeed(&wanted, speed);
    if (tcsetattr(fd, TCSANOW, &wanted) != 0) return false;
    native_->baud = settings.baud;
    native_->character_bits = CharacterBits(wanted);
    return true;
}

void SerialLine::RecommendBuffers(uint32_t, uint32_t) {
    // The terminal layer sizes its buffers itself.
}


void SerialLine::Purge() {
    // Only the buffers: a pending read or write is aborted by Close, which
    // every user of Purge calls next or has no operation pending.
    Use use(native_->Acquire());
    if (use.get() == nullptr) return;
    tcflush(use.get()->fd, TCIFLUSH);
    DiscardUnsent(use.get()->fd);
}

void SerialLine::Close() {
    Connection* connection;
    {
        std::lock_guard<std::mutex> hold(native_->mutex);
        connection = native_->connection;
        native_->connection = nullptr;
    }
    if (connection == nullptr) return;
    {
        std::unique_lock<std::mutex> hold(connection->mutex);
        connection->closing = true;
        RaiseAbort(connection->abort);
        if (!connection->idle.wait_for(hold, kCloseWaitLimit, [&] { return connection->users == 0; })) {
            connection->orphaned = true;
            return;
        }
    }
    Dispose(connection);
}

bool SerialLine::ReadArrived(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t limit_us,
                             const Event* stop) {
    got = 0;
    Use use(native_->Acquire());
    if (use.get() == nullptr) return false;
    const Connection& connection = *use.get();
    ReadWatch watch(connection, stop);
    const int64_t limit_ns = static_cast<int64_t>(limit_us) * 1000;
    for (;;) {
        const int ready = limit_us != kReadWithoutLimit ? watch.WaitNanos(limit_ns) : watch.Wait(kWaitForever);
        if (ready < 0) return false;
        if (ready == 0) return true;  // nothing within the limit: a pause
        if (watch.Interrupted() || !watch.Readable()) return false;
        const ssize_t n = ::read(connection.fd, buffer, capacity);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        got = static_cast<uint32_t>(n);
        return true;
    }
}

bool SerialLine::Write(const uint8_t* bytes, uint32_t length, uint32_t& written, uint32_t limit_ms,
                       int64_t* handed_on_at) {
    written = 0;
    Use use(native_->Acquire());
    if (use.get() == nullptr) return false;
    const Connection& connection = *use.get();
    const int64_t deadline = MonotonicNanos() + static_cast<int64_t>(limit_ms) * 1000000;
    pollfd watch[2] = {{connection.fd, POLLOUT, 0}, {connection.abort, POLLIN, 0}};
    bool handed_on = true;
    while (handed_on && written < length) {
        const ssize_t n = ::write(connection.fd, bytes + written, length - written);
        if (n > 0) {
            written += static_cast<uint32_t>(n);
            // Read after the call returned: a thread preempted around the
            // write only makes the reading later, never earlier than the
            // bytes went to the driver.
            if (handed_on_at != nullptr) ReadCounter(*handed_on_at);
        } else if (n == 0 || errno == EAGAIN) {
            const int ready = PollForNanos(watch, 2, deadline - MonotonicNanos());
            handed_on = ready > 0 && watch[1].revents == 0 && (watch[0].revents & (POLLERR | POLLHUP)) == 0;
        } else if (errno != EINTR) {
            handed_on = false;
        }
    }
    // Done only once the bytes have left the driver, as a completed write
    // is on Windows.
    if (handed_on && native_->WaitDrained(connection, deadline)) return true;
    // What is still queued would otherwise go out after the failure was
    // reported, and perhaps closer than the gap before the next frame.
    DiscardUnsent(connection.fd);
    return false;
}

SendWait SerialLine::WaitUntilSent(uint32_t limit_ms) {
    Use use(native_->Acquire());
    int queued = 0;
    if (use.get() == nullptr || ioctl(use.get()->fd, TIOCOUTQ, &queued) != 0 || queued <= 0) {
        return SendWait::kNothingQueued;
    }
    const int64_t deadline = MonotonicNanos() + static_cast<int64_t>(limit_ms) * 1000000;
    return native_->WaitDrained(*use.get(), deadline) ? SendWait::kSent : SendWait::kStillQueued;
}

}  // namespace taverlin::platform
