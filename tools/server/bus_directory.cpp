#include "server/bus_directory.h"

#include "server/client_session.h"

namespace taverlin::server {

bool BusDirectory::Admit(const std::shared_ptr<ClientSession>& session) {
    if (clients_.size() >= max_clients_) return false;
    clients_.insert(session);
    return true;
}

void BusDirectory::Release(const ClientSession* session) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() == session) {
            clients_.erase(it);
            return;
        }
    }
}

void BusDirectory::CloseAll(std::string_view why) {
    // Each closed client leaves the set; walk a copy.
    const std::vector<std::shared_ptr<ClientSession>> sessions(clients_.begin(), clients_.end());
    for (const auto& session : sessions) session->Close(why);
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
