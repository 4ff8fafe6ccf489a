#include "cli/frame_sender.h"

#include <chrono>
#include <thread>

#include "common/wall_clock.h"
#include "frame_fit/frame_fit.h"

namespace taverlin::tools {

bool FrameSender::Send(const BusFrame& frame, const std::string& text, std::string& error) {
    // Without a config nothing is checked here and no warning is given.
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
    // Raised only after success, so sent_ + 1 in a message is the number of the frame being tried.
    ++sent_;
    return true;
}

bool FrameSender::SendStream(std::istream& input, bool typed, std::string& error, const Route& route) {
    size_t number = 0;
    size_t elsewhere = 0;  // sent by the other senders of the route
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
            error = what + " (" + std::to_string(sent_ + elsewhere) + " sent)";
            return false;
        }
        FrameSender* sender = route ? route(line.bus_name) : this;
        if (sender == nullptr) continue;
        if (keep_timing_ && line.stamped) {
            // Each line's pace is that of the line it goes out on.
            if (sender->config_ != nullptr) {
                const std::string slower = sender->pace_.Add(line.micros, FrameLineNs(line.frame, *sender->config_));
                if (!slower.empty()) warn_(sender->port_ + ": " + slower);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(timing_.WaitUs(line.micros, MonotonicMicros())));
        }
        if (!sender->Send(line.frame, text, error)) return false;
        if (sender != this) ++elsewhere;
    }
    return true;
}

}  // namespace taverlin::tools
