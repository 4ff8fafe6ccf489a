#include "cli/send_routes.h"

namespace taverlin::tools {

FrameSender* SendRoutes::For(const std::string& bus_name) {
    if (senders_.empty()) return nullptr;
    if (senders_.size() == 1 || bus_name.empty()) return senders_.front().second;
    for (const auto& [name, sender] : senders_)
        if (name == bus_name) return sender;
    if (skipped_.insert(bus_name).second) {
        std::string given;
        for (const auto& [name, sender] : senders_) given += (given.empty() ? "" : ", ") + name;
        warn_("lines for interface '" + bus_name + "' are skipped: only " + given + " are given");
    }
    return nullptr;
}

}  // namespace taverlin::tools
