// Write pacing of the Windows build, run under Wine over a linked COM-port
// pair (scripts/with-wine-ports.sh): the rate at gap 0 gives the time of one
// write, the rate at gap 2 ms its share of the pacing limit (pacing_limit.h).
// Prints "name value" lines, and which pause path the build chose.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pacing_limit.h"
#include "platform/pause_timer.h"
#include "taverlin.h"

namespace {

constexpr uint32_t kDeviceType = 44;

// The other end of the pair, emptied as fast as the library writes to it.
class Drain {
public:
    explicit Drain(uint32_t port) {
        // The device prefix is needed for port numbers above 9; port 12 becomes \\.\COM12.
        const std::wstring name = L"\\\\.\\COM" + std::to_wstring(port);
        handle_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        COMMTIMEOUTS timeouts = {};
        // With these three values ReadFile returns at once with whatever is buffered, or waits up
        // to 50 ms for a first byte. That limit brings the loop back to done_ even on a silent
        // line.
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = 50;
        SetCommTimeouts(handle_, &timeouts);
        // The thread uses handle_ and done_ through this, so the object must stay in place while
        // it runs.
        thread_ = std::thread([this] {
            std::vector<char> buffer(65536);
            DWORD got = 0;
            while (!done_) ReadFile(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
        });
    }
    // The order matters: the flag ends the loop, the join waits for the read in progress, and only
    // then can the handle that read uses be closed.
    ~Drain() {
        done_ = true;
        thread_.join();
        CloseHandle(handle_);
    }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Returns frames per second by the count VELA_Transmit reports, or 0 when the peer port, the
// device or the CAN start fails. The drain is opened first so that the writes have a reader from
// the beginning.
double TransmitRate(uint32_t library_port, uint32_t peer_port, uint32_t gap_ms, uint32_t frames) {
    Drain drain(peer_port);
    if (!drain.Valid()) return 0;
    const std::string text = "[UART]\r\nbaud=115200\r\n[CAN]\r\ntype=0\r\n[FORWARD]\r\nmode=3\r\nuart_frame_timeout=" +
                             std::to_string(gap_ms) + "\r\n";
    const TAVERLIN_ReferenceData reference{static_cast<uint32_t>(text.size()), text.data()};
    VELA_SetReference(kDeviceType, library_port, 0, TAVERLIN_REFERENCE_TEXT, &reference);
    const uint32_t handle = VELA_OpenDevice(kDeviceType, library_port, 0);
    if (handle == 0 || VELA_StartCAN(handle) != 1) return 0;
    std::vector<TAVERLIN_TransmitRecord> batch(50);
    for (auto& record : batch) {
        record.frame.id = 0x123;
        record.frame.dlc = 8;
    }
    const auto start = std::chrono::steady_clock::now();
    uint32_t sent = 0;
    // Each call offers the whole batch, so sent can pass frames after a partial one; the rate uses
    // the real count.
    while (sent < frames) {
        const uint32_t n = VELA_Transmit(handle, batch.data(), static_cast<uint32_t>(batch.size()));
        if (n == 0) break;
        sent += n;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    VELA_CloseDevice(handle);
    return sent / elapsed;
}

}  // namespace

int main() {
    // Expects two port numbers such as 3:4, the library's port first.
    const char* pairs = std::getenv("TAVERLIN_TEST_COM_PAIRS");
    unsigned library_port = 0;
    unsigned peer_port = 0;
    if (pairs == nullptr || std::sscanf(pairs, "%u:%u", &library_port, &peer_port) != 2) {
        std::fprintf(stderr, "wine_pacing: run under scripts/with-wine-ports.sh\n");
        return 2;
    }
    const taverlin::platform::PauseTimer timer;
    std::printf("wine.pause_path %s\n",
                timer.path() == taverlin::platform::PausePath::kHighResolutionTimer ? "high-resolution-timer"
                                                                                    : "coarse-wait-then-yield");
    const double rate0 = TransmitRate(library_port, peer_port, 0, 20000);
    // Without a gap, a frame's time is taken as its write time: 4000 frames per second give 0.25
    // ms.
    const double write_ms = rate0 > 0 ? 1000.0 / rate0 : 0;
    const double rate2 = TransmitRate(library_port, peer_port, 2, 1000);
    // The baud rate and gap must match those TransmitRate configured for rate2, or the share
    // compares different settings.
    const double limit2 = bench::PacingLimitPerSecond(write_ms, 13, 115200, 2);
    std::printf("wine.transmit.write_ms %.6g\n", write_ms);
    std::printf("wine.transmit.gap2.frames_per_s %.6g\n", rate2);
    std::printf("wine.transmit.gap2.pacing_limit %.6g\n", limit2);
    std::printf("wine.transmit.gap2.share_of_limit %.6g\n", rate2 / limit2);
    return rate0 > 0 && rate2 > 0 ? 0 : 1;
}
