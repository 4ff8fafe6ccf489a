#include "cli/server_buses.h"

#include "cli/open_channel.h"
#include "cli/server_channel.h"

namespace taverlin::tools {
namespace {

constexpr char kOffers[] = "this server offers ";
// 17 characters: one more than a bus name may have.
constexpr char kNoSuchBus[] = "taverlin-list-bus";

}  // namespace

std::vector<std::string> OfferedBuses(std::string_view refusal) {
    std::vector<std::string> buses;
    const size_t at = refusal.find(kOffers);
    if (at == std::string_view::npos) return buses;
    std::string_view list = refusal.substr(at + sizeof kOffers - 1);
    while (!list.empty()) {
        const size_t end = list.find(' ');
        std::string_view word = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        while (!word.empty() && (word.back() == ',' || word.back() == ';')) word.remove_suffix(1);
        if (!word.empty() && word != "and") buses.emplace_back(word);
    }
    return buses;
}

bool ExpandEveryBus(std::vector<InterfaceOption>& named, const std::string& server, std::string& error) {
    if (named.size() != 1 || named[0].bus != kEveryBus) return true;
    ServerAddress address;
    if (!ParseServerAddress(server, address)) {
        error = "--server needs HOST:PORT, not '" + server + "'";
        return false;
    }
    ServerChannel probe;
    std::string refusal;
    if (probe.Open(address.host, address.port, kNoSuchBus, refusal)) {
        error = server + ": the server opened a bus that cannot exist instead of naming its buses";
        return false;
    }
    const std::vector<std::string> buses = OfferedBuses(refusal);
    if (buses.empty()) {
        error = refusal.find(kOffers) == std::string::npos ? refusal : server + ": the server names no bus";
        return false;
    }
    const InterfaceOption every = named[0];
    named.clear();
    for (const std::string& bus : buses) {
        InterfaceOption one = every;
        one.bus = one.name = bus;
        named.push_back(one);
    }
    return true;
}

}  // namespace taverlin::tools
