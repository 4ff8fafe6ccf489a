/*
 * Decides from the Host and Origin headers whether a request may be served. The host must be an
 * accepted name first, and a given origin is then compared with that same host, so the second
 * check relies on the first.
 */
#include "server/monitor/request_guard.h"

#include <cctype>

namespace taverlin::server::monitor {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, which a plain char above 127 can have.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The name in a Host header, without its port: "[::1]:80" -> "[::1]".
std::string_view HostName(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        return close == std::string_view::npos ? host : host.substr(0, close + 1);
    }
    return host.substr(0, host.find(':'));
}

// Checks the form only: four groups of one to three digits. "1.2.3" has too few dots, and "1..2.3"
// fails at the empty group.
bool IsIpv4(std::string_view name) {
    int dots = 0;
    int digits = 0;
    for (char c : name) {
        if (c == '.') {
            if (digits == 0) return false;
            ++dots;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

bool KnownName(std::string_view name, std::string_view machine_name) {
    if (name.empty()) return false;
    if (name.front() == '[' || IsIpv4(name)) return true;  // an address cannot be rebound
    const std::string lower = Lower(name);
    // With the machine name "bench", "bench.lan" matches but "bench2" does not, because the dot is
    // part of the prefix.
    const std::string machine = Lower(machine_name);
    if (lower == "localhost") return true;
    // The machine's name, bare or with its domain.
    return !machine.empty() && (lower == machine || lower.rfind(machine + ".", 0) == 0);
}

}  // namespace

std::string RequestRefusal(std::string_view host, std::string_view origin, bool has_origin,
                           std::string_view machine_name) {
    if (!KnownName(HostName(host), machine_name))
        return "the request names the host '" + std::string(host.substr(0, 100)) +
               "': open the monitor by this machine's address or name";
    if (has_origin && Lower(origin) != "http://" + Lower(host))
        return "a page from '" + std::string(origin.substr(0, 100)) + "' may not use this monitor";
    return "";
}

}  // namespace taverlin::server::monitor
