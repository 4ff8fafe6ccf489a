// The interfaces a command line names, as candump takes several: each a
// converter's port with its INI file, or a bus of the server --server names,
// with the name the log gives it and, for taverlin-dump, its filters.
//   "COM3" "a.ini"            -> port 3, a.ini, named COM3
//   "can1=COM3,123:7FF" "a.ini" -> port 3, named can1, filter 123:7FF
//   "/dev/ttyUSB0" "a.ini"    -> the device, named ttyUSB0
//   with --server: "can1"     -> bus can1, named can1
//                  "log0=can1" -> bus can1, named log0
//                  "any"      -> every bus the server offers
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dump_view/frame_filter.h"

namespace taverlin::tools {

// The bus word that stands for every bus of a server, as candump's "any".
constexpr char kEveryBus[] = "any";

struct InterfaceOption {
    std::string name;         // the interface column of the log
    uint32_t port = 0;        // the device index the library opens
    std::string device;       // a device path given as PORT, else empty
    std::string config_path;  // empty for a server's bus
    std::string bus;          // a server's bus; empty for a port
    FrameFilter filter;       // the frames taverlin-dump prints of it
};

// Splits "[NAME=]TARGET[,FILTER]*": `target` gets TARGET, `name` NAME (empty
// when not given), `filters` what follows the first comma. False with a
// message for a NAME that a log line cannot carry.
bool SplitInterfaceWord(const std::string& word, std::string& name, std::string& target, std::string& filters,
                        std::string& error);

// PORT (or NAME=PORT) and CONFIG.ini, the two words of a converter's port.
bool ParsePortInterface(const std::string& word, const std::string& config, bool filters_allowed,
                        InterfaceOption& parsed, std::string& error);

// BUS (or NAME=BUS) of a server.
bool ParseBusInterface(const std::string& word, bool filters_allowed, InterfaceOption& parsed, std::string& error);

// Checks that no two interfaces share a name (which the log would not tell
// apart), and gives each device path a device index no other interface
// uses: the library opens one device per index.
bool SettleInterfaces(std::vector<InterfaceOption>& interfaces, std::string& error);

}  // namespace taverlin::tools
