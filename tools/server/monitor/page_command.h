// What a page asks of the monitor, one command per WebSocket message:
//   "filter 123:7FF,456~7FF"   its views show only what passes (empty: all)
//   "bus can1" / "bus"         its views show only can1 / every bus
//   "send can1 123#1122"       one frame on can1, in cansend syntax
//   "cyclic 2 100 can1 123#1122"
//                              job 2 sends the frame on can1 every 100 ms
//                              (1-60000), replacing what job 2 did before
//   "stop 2"                   job 2 ends
//   "pause" / "resume"         the trace rows stop coming / come again
//   "reset"                    the fixed view and its counts begin anew
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bus_frame.h"

namespace taverlin::server::monitor {

struct PageCommand {
    enum class Kind { kFilter, kBus, kSend, kCyclic, kStop, kPause, kResume, kReset };
    Kind kind = Kind::kPause;
    std::string text;        // kFilter: the list
    std::optional<size_t> bus;  // kSend, kCyclic: always; kBus: none for every bus
    tools::BusFrame frame;   // kSend, kCyclic
    uint32_t job = 0;        // kCyclic, kStop
    uint32_t period_ms = 0;  // kCyclic
};

// A bus is named as in `buses` and read as its index there. False with a
// message in `error` for a command the monitor does not know, a bus it does
// not watch or a malformed frame.
bool ParsePageCommand(std::string_view text, const std::vector<std::string>& buses, PageCommand& command,
                      std::string& error);

// The next word of `rest`, which loses it and the spaces after it.
std::string_view CommandWord(std::string_view& rest);

// The index of the bus named `name` in `buses`; false with a message in
// `error` that names the buses there are.
bool FindBus(std::string_view name, const std::vector<std::string>& buses, size_t& bus, std::string& error);

}  // namespace taverlin::server::monitor
