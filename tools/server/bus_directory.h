// The buses the server offers, by the names clients open, and the server's
// clients: the limit counts those of every bus together from their
// connection on (a client that has opened no bus yet holds a place too),
// and the end of the server closes them all.
//   buses can0, can1: Find("can1") -> its hub; Find("can2") -> none;
//   Names() -> "can0, can1"
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/served_bus.h"

namespace taverlin::server {

class BusHub;
class ClientSession;

class BusDirectory {
public:
    BusDirectory(std::vector<ServedBus> buses, size_t max_clients)
        : buses_(std::move(buses)), max_clients_(max_clients) {}

    // A client connects: false when the server serves its most clients
    // already. Each admitted client is released once, as it ends.
    bool Admit(const std::shared_ptr<ClientSession>& session);
    void Release(const ClientSession* session);
    // Tells every client why the server ends, and closes them.
    void CloseAll(std::string_view why);

    // The hub of the bus named `name`; none for a name not offered.
    BusHub* Find(std::string_view name) const;
    // The bus of a server that offers just one, which a client that has
    // opened none may ask about; none with several.
    BusHub* Single() const { return buses_.size() == 1 ? buses_[0].hub : nullptr; }
    // The names offered, for messages.
    std::string Names() const;

    const std::vector<ServedBus>& buses() const { return buses_; }
    size_t max_clients() const { return max_clients_; }

private:
    std::vector<ServedBus> buses_;
    size_t max_clients_;
    std::set<std::shared_ptr<ClientSession>> clients_;
};

}  // namespace taverlin::server
