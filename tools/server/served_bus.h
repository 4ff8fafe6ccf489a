// One bus the server offers: the name clients open, the converter's port as
// the user named it, and the pair that serves it. Both objects live as long
// as the server runs, across the converter going away and coming back.
#pragma once

#include <string>

namespace taverlin::server {

class BusHub;
class DeviceLink;

struct ServedBus {
    std::string name;       // "can0"
    std::string port_name;  // "COM3" or "/dev/ttyUSB0"
    BusHub* hub = nullptr;
    DeviceLink* device = nullptr;
};

}  // namespace taverlin::server
