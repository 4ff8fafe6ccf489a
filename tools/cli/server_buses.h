// The buses a taverlin-server offers, for "any" in place of bus names. A
// server names them when it refuses a bus it does not have, so the tools ask
// for a name no server can have (longer than a bus name may be) and read
// the list from the refusal.
//   "unknown bus 'x': this server offers can0"           -> can0
//   "unknown bus 'x': this server offers can0, can1"     -> can0, can1
//   "unknown bus 'x': this server offers can0 and can1"  -> can0, can1
//   "no bus is open"                                     -> none
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/interface_option.h"

namespace taverlin::tools {

std::vector<std::string> OfferedBuses(std::string_view refusal);

// Turns a lone "any" among `named` into one interface for each bus the
// server at HOST:PORT `server` offers, with the filters "any" had; leaves
// other lists alone. False with a message when the server cannot be asked
// or names no bus.
bool ExpandEveryBus(std::vector<InterfaceOption>& named, const std::string& server, std::string& error);

}  // namespace taverlin::tools
