#include "sim/simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "channel/frame_gap.h"
#include "common/can_text.h"
#include "common/wall_clock.h"
#include "frame_fit/frame_fit.h"

namespace taverlin::sim {
namespace {

constexpr size_t kReadBuffer = 4096;
// The sources of frames from the bus, as the warnings and --verbose name them.
constexpr const char* kFromInput = "stdin";
constexpr const char* kFromReplay = "replay";
constexpr int64_t kMinPauseUs = 5000;

// Bursts from the library are at least one frame gap apart; half of it
// tells them apart with room to spare, also on a busy machine. The line
// model takes the converter's own rule, so that what a real converter would
// join is joined here too.
int64_t ReadGapUs(const ConverterConfig& config, const SimOptions& options) {
    return int64_t{UartFrameGapMs(config)} * (options.line_timing ? 1000 : 500);
}

int64_t Nanos(int64_t micros) { return micros * 1000; }

// The models count nanoseconds; round up so a wake-up is never early.
int64_t MicrosUp(int64_t nanos) { return nanos >= 0 ? (nanos + 999) / 1000 : -1; }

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
      reader_(ReadGapUs(config, options)),
      pacer_(PauseUs(config, options)) {
    if (options.line_timing)
        model_ = std::make_unique<LineModel>(
            config.uart,
            LoadSettings{options.bus_load, options.load_seconds, options.delay_ms, config.can.type != 0,
                         options.load_mix ? load::Pattern::kMixed : load::Pattern::kUniform},
            Nanos(tools::MonotonicMicros()));
    if (options.usb_adapter) adapter_ = std::make_unique<UsbAdapter>(options.usb, Nanos(tools::MonotonicMicros()));
}

bool Simulator::Run(const volatile std::sig_atomic_t& stop, std::string& error) {
    stop_ = &stop;
    replay_start_ = tools::MonotonicMicros() + int64_t{options_.delay_ms} * 1000;
    if (model_ != nullptr) std::fprintf(stderr, "taverlin-sim: %s\n", model_->Describe().c_str());
    if (adapter_ != nullptr)
        std::fprintf(stderr, "taverlin-sim: USB adapter, packets of %u bytes, latency timer %u ms\n",
                     options_.usb.packet_bytes, options_.usb.latency_ms);
    while (!stop) {
        const int64_t wake = NextWake();
        timespec limit{};
        if (wake >= 0) {
            const int64_t wait = std::clamp<int64_t>(wake - tools::MonotonicMicros(), 0, 60000000);
            limit = {static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000) * 1000};
        }
        // The line model takes the library's bytes at the character time:
        // while it does, the timer wakes the loop, not the waiting bytes.
        const bool watch_line = model_ == nullptr || model_->InputIdle();
        pollfd waits[2] = {{line_.fd(), static_cast<short>(watch_line ? POLLIN : 0), 0}, {STDIN_FILENO, POLLIN, 0}};
        const int ready = ppoll(waits, input_open_ ? 2 : 1, wake >= 0 ? &limit : nullptr, nullptr);
        if (ready < 0 && errno != EINTR) {
            error = "poll failed";
            return false;
        }
        const int64_t now = tools::MonotonicMicros();
        const bool line_ready = ready > 0 && waits[0].revents != 0;
        if (line_ready && model_ != nullptr) model_->InputSeen(Nanos(now));
        if ((line_ready || (model_ != nullptr && model_->InputRoom(Nanos(now)) > 0)) && !ReadLine(now, error))
            return false;
        if (ready > 0 && (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            error = "the line " + line_.path() + " hung up";
            return false;
        }
        if (ready > 0 && input_open_ && waits[1].revents != 0) ReadInput();
        TakeBursts(now);
        QueueReplay(now);
        QueueLoad(now);
        if (!WriteDue(error)) return false;
        Report(now);
    }
    if (model_ != nullptr) std::fprintf(stderr, "taverlin-sim: line: %s (at exit)\n", model_->Counts().c_str());
    return true;
}

// Microseconds on the monotonic clock; -1 when only the line or standard
// input can wake the loop.
int64_t Simulator::NextWake() const {
    int64_t due = -1;
    for (const int64_t at : {reader_.Deadline(), pacer_.NextDue(), MicrosUp(model_ != nullptr ? model_->NextDue() : -1),
                             MicrosUp(adapter_ != nullptr ? adapter_->NextDue() : -1),
                             replay_next_ < replay_.size() ? replay_start_ + replay_[replay_next_].offset_us
                                                           : int64_t{-1}}) {
        if (at >= 0 && (due < 0 || at < due)) due = at;
    }
    return due;
}

bool Simulator::ReadLine(int64_t now, std::string& error) {
    uint8_t buffer[kReadBuffer];
    for (;;) {
        size_t capacity = sizeof(buffer);
        if (model_ != nullptr)
            capacity = static_cast<size_t>(std::min<uint64_t>(capacity, model_->InputRoom(Nanos(now))));
        if (capacity == 0) return true;
        if (model_ != nullptr) model_->InputWaiting(line_.Waiting());
        const ssize_t got = line_.ReadSome(buffer, capacity);
        if (got < 0) {
            error = "the line " + line_.path() + " failed or hung up";
            return false;
        }
        const bool joined = reader_.Add(buffer, static_cast<size_t>(got), now);
        if (model_ != nullptr)
            model_->InputTook(static_cast<uint64_t>(got), static_cast<size_t>(got) < capacity, joined);
        if (got == 0) return true;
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
            Queue(frame, kFromInput);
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
        Queue(replay_[replay_next_++].frame, kFromReplay);
}

// The bus load's frames go to the converter's buffer at once, back to back
// as a busy bus hands them over; the pause between bursts is for frames
// that come one by one.
void Simulator::QueueLoad(int64_t now) {
    BusFrame frame;
    while (model_ != nullptr && model_->TakeLoadFrame(Nanos(now), frame)) {
        const std::vector<uint8_t> bytes = Encode(frame, "load");
        if (!bytes.empty()) model_->Offer(bytes, Nanos(now));
    }
}

std::vector<uint8_t> Simulator::Encode(const BusFrame& frame, const char* source) {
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
    // The frames a person gives are checked as taverlin-send checks its own:
    // the load is made to fit, and loopback frames come from the line.
    const bool given = source == kFromInput || source == kFromReplay;
    if (given && !bytes.empty()) {
        const std::vector<std::string> losses = tools::HostLosses(frame, config_);
        if (!losses.empty())
            std::fprintf(stderr, "taverlin-sim: warning: %s frame %s does not reach the program as it is: %s\n",
                         source, tools::FormatFrame(frame).c_str(), tools::JoinLosses(losses).c_str());
    }
    return bytes;
}

void Simulator::Queue(const BusFrame& frame, const char* source) {
    std::vector<uint8_t> bytes = Encode(frame, source);
    if (!bytes.empty()) pacer_.Push(std::move(bytes));
}

bool Simulator::WriteDue(std::string& error) {
    std::vector<uint8_t> burst;
    while (pacer_.Pop(tools::MonotonicMicros(), burst)) {
        if (model_ != nullptr)
            model_->Offer(burst, Nanos(tools::MonotonicMicros()));
        else if (!line_.WriteAll(burst.data(), burst.size(), *stop_, error))
            return false;
        pacer_.Written(tools::MonotonicMicros());
    }
    return model_ == nullptr || WriteLeft(Nanos(tools::MonotonicMicros()), error);
}

// What has left the converter's UART goes to the host at once, or through
// the adapter one packet a write.
bool Simulator::WriteLeft(int64_t now_ns, std::string& error) {
    std::vector<uint8_t> left;
    model_->TakeLeft(now_ns, left);
    if (adapter_ == nullptr) return left.empty() || line_.WriteAll(left.data(), left.size(), *stop_, error);
    adapter_->Hold(left, now_ns);
    std::vector<uint8_t> packet;
    while (adapter_->TakePacket(now_ns, packet))
        if (!line_.WriteAll(packet.data(), packet.size(), *stop_, error)) return false;
    return true;
}

void Simulator::Report(int64_t now) {
    std::string text;
    if (model_ != nullptr && model_->TakeReport(Nanos(now), text)) {
        std::fprintf(stderr, "taverlin-sim: line: %s\n", text.c_str());
        std::fflush(stderr);
    }
}

}  // namespace taverlin::sim
