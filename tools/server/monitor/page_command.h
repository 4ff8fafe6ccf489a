// What a page asks of the monitor, one command per WebSocket message:
//   "filter 123:7FF,456~7FF"   its views show only what passes (empty: all)
//   "send 123#1122"            one frame, in cansend syntax
//   "cyclic 2 100 123#1122"    job 2 sends the frame every 100 ms (1-60000),
//                              replacing what job 2 did before
//   "stop 2"                   job 2 ends
//   "pause" / "resume"         the trace rows stop coming / come again
//   "reset"                    the fixed view and its counts begin anew
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bus_frame.h"

namespace taverlin::server::monitor {

struct PageCommand {
    enum class Kind { kFilter, kSend, kCyclic, kStop, kPause, kResume, kReset };
    Kind kind = Kind::kPause;
    std::string text;        // kFilter: the list
    tools::BusFrame frame;   // kSend, kCyclic
    uint32_t job = 0;        // kCyclic, kStop
    uint32_t period_ms = 0;  // kCyclic
};

// False with a message in `error` for a command the monitor does not know
// or a malformed frame.
bool ParsePageCommand(std::string_view text, PageCommand& command, std::string& error);

}  // namespace taverlin::server::monitor
