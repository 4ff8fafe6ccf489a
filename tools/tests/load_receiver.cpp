/*
 * Drains the channel into a running tally until the load has ended and a receive then comes back
 * empty, and copies the library's counters once at the end.
 */
#include "load_receiver.h"

#include <chrono>
#include <vector>

namespace taverlin::tools {

void Received::Add(const ReceivedFrame& frame) {
    tally.Add(Identifier(frame.frame), frame.frame.data, frame.frame.len);
    if (first_us == 0) first_us = frame.micros;
    last_us = frame.micros;
}

void ReceiveLoad(CanChannel& channel, const std::function<bool()>& over, int limit_s, Received& received) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    // `ended` stays set once over() has held, and it is asked before the receive, so a silence
    // counts only after the longer wait of 500 ms.
    for (bool quiet = false, ended = false; !(quiet && ended) && std::chrono::steady_clock::now() < give_up;) {
        ended = ended || over();
        std::vector<ReceivedFrame> frames;
        quiet = channel.Receive(ended ? 500 : 50, frames) == 0;
        for (const ReceivedFrame& frame : frames) received.Add(frame);
    }
    received.counters = channel.Counters();
}

}  // namespace taverlin::tools
