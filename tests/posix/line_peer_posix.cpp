// The far end of a line on Linux: a pseudo-terminal whose master the test
// drives while the library opens the slave, which TAVERLIN_COMn names.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

#include "support/line_peer.h"

namespace taverlin::test {

namespace {

// Device indexes handed out in turn, so consecutive tests use different
// ports and leftovers of one test do not reach the next. The low indexes
// stay free for tests that want a port to be absent.
constexpr uint32_t kFirstIndex = 16;
constexpr uint32_t kIndexCount = 16;
std::atomic<uint32_t> next_index{0};

class PtyPeer final : public LinePeer {
public:
    PtyPeer(uint32_t index, int master, int slave) : index_(index), master_(master), slave_(slave) {}
    ~PtyPeer() override { HangUp(); }

    uint32_t DeviceIndex() const override { return index_; }

    bool Write(const uint8_t* bytes, size_t length) override {
        size_t done = 0;
        while (done < length) {
            if (master_ < 0) return false;
            const ssize_t n = ::write(master_, bytes + done, length - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd watch{master_, POLLOUT, 0};
                if (poll(&watch, 1, kWriteLimitMs) <= 0) return false;
            } else if (!(n < 0 && errno == EINTR)) {
                return false;
            }
        }
        return true;
    }

    std::vector<uint8_t> ReadBurst(uint32_t timeout_ms, uint32_t quiet_ms) override {
        std::vector<uint8_t> burst;
        if (master_ < 0 || held_) return burst;
        int wait_ms = static_cast<int>(timeout_ms);
        for (;;) {
            pollfd watch{master_, POLLIN, 0};
            if (poll(&watch, 1, wait_ms) <= 0 || (watch.revents & POLLIN) == 0) break;
            uint8_t chunk[4096];
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) break;
            burst.insert(burst.end(), chunk, chunk + n);
            wait_ms = static_cast<int>(quiet_ms);
        }
        return burst;
    }

    // The slave kept open here shares the input queue of every open of it.
    bool AwaitUnreadAtLibraryEnd(size_t count, uint32_t timeout_ms) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int unread = 0;
            if (slave_ < 0 || ioctl(slave_, FIONREAD, &unread) != 0) return false;
            if (unread >= 0 && static_cast<size_t>(unread) >= count) return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // An empty queue becomes readable when bytes come; one that holds
            // some already stays readable, so the rest is waited for briefly.
            pollfd watch{slave_, POLLIN, 0};
            if (unread > 0) {
                usleep(1000);
            } else if (poll(&watch, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
                return false;
            }
        }
    }

    // No flow control on a pseudo-terminal: holding the line means not
    // reading, so the library's writes stall once the terminal's buffer is full.
    bool HoldLine() override {
        held_ = true;
        return master_ >= 0;
    }

    bool ResumeLine() override {
        held_ = false;
        return master_ >= 0;
    }

    void HangUp() override {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        master_ = slave_ = -1;
    }

private:
    static constexpr int kWriteLimitMs = 5000;

    uint32_t index_;
    int master_;
    int slave_;  // kept open so the master sees no hang-up between the library's opens
    std::atomic<bool> held_{false};
};

}  // namespace

std::unique_ptr<LinePeer> LinePeer::Create(std::string* why_not) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        if (why_not) *why_not = "openpty failed: no pseudo-terminals on this machine";
        return nullptr;
    }
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    const uint32_t index = kFirstIndex + next_index.fetch_add(1) % kIndexCount;
    const std::string variable = "TAVERLIN_COM" + std::to_string(index);
    setenv(variable.c_str(), ttyname(slave), 1);
    return std::make_unique<PtyPeer>(index, master, slave);
}

}  // namespace taverlin::test
