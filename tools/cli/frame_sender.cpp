#include "cli/frame_sender.h"

#include <chrono>
#include <thread>

#include "common/wall_clock.h"
#include "frame_fit/frame_fit.h"

namespace taverlin::tools {

bool FrameSender::Send(const BusFrame& frame, const std::string& text, std::string& error) {
    const std::vector<std::string> losses =
        config_ != nullptr ? FrameLosses(frame, *config_) : std::vector<std::string>();
    if (!losses.empty())
        warn_(port_ + ": frame " + std::to_string(sent_ + 1) + " '" + text + "' does not reach the bus as sent: " +
              JoinLosses(losses));
    if (!channel_.Send(frame)) {
        error = port_ + ": frame " + std::to_string(sent_ + 1) + " '" + text + "' was not sent (" +
                std::to_string(sent_) + " sent); " + channel_.SendFailure();
        return false;
    }
    ++sent_;
    return true;
}

bool FrameSender::SendStream(std::istream& input, bool typed, std::string& error) {
    size_t number = 0;
    for (std::string text; std::getline(input, text);) {
        ++number;
        const InputLine line = ParseInputLine(text);
        if (line.kind == InputKind::kNothing) continue;
        if (line.kind == InputKind::kMalformed) {
            const std::string what =
                "standard input, line " + std::to_string(number) + ": malformed frame '" + text + "': " + line.error;
            if (typed) {
                warn_(what + " (not sent; the next line is read)");
                continue;
            }
            error = what + " (" + std::to_string(sent_) + " sent)";
            return false;
        }
        if (keep_timing_ && line.stamped) {
            if (config_ != nullptr) {
                const std::string slower = pace_.Add(line.micros, FrameLineNs(line.frame, *config_));
                if (!slower.empty()) warn_(port_ + ": " + slower);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(timing_.WaitUs(line.micros, MonotonicMicros())));
        }
        if (!Send(line.frame, text, error)) return false;
    }
    return true;
}

}  // namespace taverlin::tools
