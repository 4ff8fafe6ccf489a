#include "sim/simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "channel/frame_gap.h"
#include "common/can_text.h"
#include "common/wall_clock.h"

namespace taverlin::sim {
namespace {

constexpr size_t kReadBuffer = 4096;
constexpr int64_t kMinPauseUs = 5000;

// Bursts from the library are at least one frame gap apart; half of it
// tells them apart with room to spare, also on a busy machine.
int64_t ReadGapUs(const ConverterConfig& config) { return int64_t{UartFrameGapMs(config)} * 1000 / 2; }

// The library's reads end at one frame gap of silence. Three, and some
// more, keep two bursts apart even when its reader runs late.
int64_t PauseUs(const ConverterConfig& config, const SimOptions& options) {
    if (options.pause_ms >= 0) return int64_t{options.pause_ms} * 1000;
    return int64_t{UartFrameGapMs(config)} * 3000 + kMinPauseUs;
}

}  // namespace

Simulator::Simulator(SimLine& line, const ConverterConfig& config, const SimOptions& options,
                     std::vector<ReplayEntry> replay)
    : line_(line),
      config_(config),
      options_(options),
      replay_(std::move(replay)),
      reader_(ReadGapUs(config)),
      pacer_(PauseUs(config, options)) {}

bool Simulator::Run(const volatile std::sig_atomic_t& stop, std::string& error) {
    replay_start_ = tools::MonotonicMicros() + int64_t{options_.delay_ms} * 1000;
    while (!stop) {
        const int64_t before = tools::MonotonicMicros();
        pollfd waits[2] = {{line_.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int ready = poll(waits, input_open_ ? 2 : 1, Timeout(before));
        if (ready < 0 && errno != EINTR) {
            error = "poll failed";
            return false;
        }
        const int64_t now = tools::MonotonicMicros();
        if (ready > 0 && waits[0].revents != 0 && !ReadLine(now, error)) return false;
        if (ready > 0 && (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            error = "the line " + line_.path() + " hung up";
            return false;
        }
        if (ready > 0 && input_open_ && waits[1].revents != 0) ReadInput();
        TakeBursts(now);
        QueueReplay(now);
        if (!WriteDue(error)) return false;
    }
    return true;
}

int Simulator::Timeout(int64_t now) const {
    int64_t due = -1;
    for (const int64_t at : {reader_.Deadline(), pacer_.NextDue(),
                             replay_next_ < replay_.size() ? replay_start_ + replay_[replay_next_].offset_us
                                                           : int64_t{-1}}) {
        if (at >= 0 && (due < 0 || at < due)) due = at;
    }
    if (due < 0) return -1;
    // poll() counts whole milliseconds; round up so a wake-up is never early.
    return static_cast<int>(std::clamp<int64_t>((due - now + 999) / 1000, 0, 60000));
}

bool Simulator::ReadLine(int64_t now, std::string& error) {
    uint8_t buffer[kReadBuffer];
    for (;;) {
        const ssize_t got = line_.ReadSome(buffer, sizeof(buffer));
        if (got == 0) return true;
        if (got < 0) {
            error = "the line " + line_.path() + " failed or hung up";
            return false;
        }
        reader_.Add(buffer, static_cast<size_t>(got), now);
    }
}

void Simulator::ReadInput() {
    char buffer[kReadBuffer];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
    if (got <= 0) {
        if (got == 0 || errno != EINTR) input_open_ = false;
        return;
    }
    input_.append(buffer, static_cast<size_t>(got));
    size_t end;
    while ((end = input_.find('\n')) != std::string::npos) {
        const std::string text = input_.substr(0, end);
        input_.erase(0, end + 1);
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        tools::BusFrame frame;
        std::string why;
        if (tools::ParseFrame(text, frame, &why))
            Queue(frame, "stdin");
        else
            std::fprintf(stderr, "taverlin-sim: '%s': %s\n", text.c_str(), why.c_str());
    }
}

void Simulator::TakeBursts(int64_t now) {
    std::vector<uint8_t> burst;
    while (reader_.Take(now, burst)) {
        const std::vector<BusFrame> frames = FromLine(burst.data(), burst.size(), config_);
        if (options_.verbose)
            std::fprintf(stderr, "line in  %s%s\n", tools::HexBytes(burst.data(), burst.size()).c_str(),
                         frames.empty() ? "  (no frame)" : "");
        else if (frames.empty())
            std::fprintf(stderr,
                         "taverlin-sim: warning: %zu line bytes dropped: they make no frame in FORWARD/mode %u\n",
                         burst.size(), config_.forward.mode);
        const uint64_t stamp = tools::WallClockMicros();
        for (const BusFrame& frame : frames) {
            std::printf("%s\n", tools::FormatLogLine(stamp, options_.interface_name, frame).c_str());
            if (options_.loopback) Queue(frame, "loopback");
        }
        std::fflush(stdout);
    }
}

void Simulator::QueueReplay(int64_t now) {
    while (replay_next_ < replay_.size() && replay_start_ + replay_[replay_next_].offset_us <= now)
        Queue(replay_[replay_next_++].frame, "replay");
}

void Simulator::Queue(const BusFrame& frame, const char* source) {
    ModbusAssembly& assembly = frame.fd ? fd_assembly_ : classic_assembly_;
    std::vector<uint8_t> bytes = ToLine(frame, config_, assembly);
    if (options_.verbose)
        std::fprintf(stderr, "%-8s %s -> %s\n", source, tools::FormatFrame(frame).c_str(),
                     bytes.empty() ? "(nothing to send)" : tools::HexBytes(bytes.data(), bytes.size()).c_str());
    // A Modbus segment waits for the rest of its message; anything else that
    // gives no bytes is lost, and the user is to hear of it.
    const bool pending = config_.forward.mode == static_cast<uint16_t>(ForwardMode::kModbus) && assembly.active;
    if (bytes.empty() && !pending)
        std::fprintf(stderr, "taverlin-sim: warning: %s frame %s dropped: FORWARD/mode %u cannot carry it\n", source,
                     tools::FormatFrame(frame).c_str(), config_.forward.mode);
    if (!bytes.empty()) pacer_.Push(std::move(bytes));
}

bool Simulator::WriteDue(std::string& error) {
    std::vector<uint8_t> burst;
    while (pacer_.Pop(tools::MonotonicMicros(), burst)) {
        if (!line_.WriteAll(burst.data(), burst.size(), error)) return false;
        pacer_.Written(tools::MonotonicMicros());
    }
    return true;
}

}  // namespace taverlin::sim
