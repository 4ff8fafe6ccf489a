#include "server/bus_directory.h"

namespace taverlin::server {

bool BusDirectory::Admit() {
    if (clients_ >= max_clients_) return false;
    ++clients_;
    return true;
}

BusHub* BusDirectory::Find(std::string_view name) const {
    for (const ServedBus& bus : buses_)
        if (bus.name == name) return bus.hub;
    return nullptr;
}

std::string BusDirectory::Names() const {
    std::string names;
    for (const ServedBus& bus : buses_) names += (names.empty() ? "" : ", ") + bus.name;
    return names;
}

}  // namespace taverlin::server
