#include "cli/interface_option.h"

#include <algorithm>
#include <set>

#include "cli/port_name.h"

namespace taverlin::tools {
namespace {

constexpr size_t kLongestName = 16;  // as a server's bus names
constexpr uint32_t kPortCount = 32;

bool NameOk(const std::string& name) {
    if (name.empty() || name.size() > kLongestName) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
               c == '.';
    });
}

bool AddFilters(const std::string& filters, bool allowed, const std::string& word, InterfaceOption& parsed,
                std::string& error) {
    if (filters.empty()) return true;
    if (!allowed) {
        error = "'" + word + "': filters are taverlin-dump's";
        return false;
    }
    return parsed.filter.Add(filters, error);
}

}  // namespace

bool SplitInterfaceWord(const std::string& word, std::string& name, std::string& target, std::string& filters,
                        std::string& error) {
    const size_t comma = word.find(',');
    const std::string head = word.substr(0, comma);
    filters = comma == std::string::npos ? "" : word.substr(comma + 1);
    const size_t equals = head.find('=');
    name = equals == std::string::npos ? "" : head.substr(0, equals);
    target = equals == std::string::npos ? head : head.substr(equals + 1);
    if (equals != std::string::npos && !NameOk(name)) {
        error = "interface name '" + name + "' is not 1-16 letters, digits, '-', '_' or '.'";
        return false;
    }
    return true;
}

bool ParsePortInterface(const std::string& word, const std::string& config, bool filters_allowed,
                        InterfaceOption& parsed, std::string& error) {
    std::string name;
    std::string port;
    std::string filters;
    if (!SplitInterfaceWord(word, name, port, filters, error)) return false;
    if (!ParsePortOrDevice(port, parsed.port, parsed.device, &error)) return false;
    if (!AddFilters(filters, filters_allowed, word, parsed, error)) return false;
    parsed.config_path = config;
    parsed.name = !name.empty()             ? name
                  : parsed.device.empty() ? "COM" + std::to_string(parsed.port)
                                          : parsed.device.substr(parsed.device.rfind('/') + 1);
    return true;
}

bool ParseBusInterface(const std::string& word, bool filters_allowed, InterfaceOption& parsed, std::string& error) {
    std::string name;
    std::string filters;
    if (!SplitInterfaceWord(word, name, parsed.bus, filters, error)) return false;
    if (parsed.bus.empty() || parsed.bus.size() > kLongestName) {
        error = "bus '" + parsed.bus + "' is not a name of 1-16 characters";
        return false;
    }
    if (parsed.bus == kEveryBus && !name.empty()) {
        error = "'" + word + "': every bus keeps its own name";
        return false;
    }
    if (!AddFilters(filters, filters_allowed, word, parsed, error)) return false;
    parsed.name = name.empty() ? parsed.bus : name;
    return true;
}

bool SettleInterfaces(std::vector<InterfaceOption>& interfaces, std::string& error) {
    std::set<std::string> names;
    std::set<uint32_t> used;
    for (const InterfaceOption& one : interfaces) {
        if (one.bus.empty() && one.device.empty() && !used.insert(one.port).second) {
            error = "COM" + std::to_string(one.port) + " is given twice";
            return false;
        }
        if (!names.insert(one.name).second) {
            error = "two interfaces are named '" + one.name + "': give one NAME=" +
                    (one.bus.empty() ? "PORT" : "BUS");
            return false;
        }
    }
    // One device path alone keeps index 0, as it always has.
    uint32_t next = 0;
    for (InterfaceOption& one : interfaces) {
        if (one.device.empty()) continue;
        while (used.count(next) != 0) ++next;
        if (next >= kPortCount) {
            error = "more than " + std::to_string(kPortCount) + " ports";
            return false;
        }
        one.port = next;
        used.insert(next);
    }
    return true;
}

}  // namespace taverlin::tools
