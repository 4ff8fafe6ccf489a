#include "server/monitor/request_guard.h"

#include <algorithm>
#include <cctype>

namespace taverlin::server::monitor {
namespace {

constexpr size_t kLongestQuoted = 100;

std::string Lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, which a plain char above 127 can have.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsIpv4(std::string_view name) {
    int parts = 0;
    while (true) {
        const size_t dot = name.find('.');
        const std::string_view part = name.substr(0, dot);
        if (!AllDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    return parts == 4;
}

// "[::1]", "[fe80::1%eth0]": the characters of an IPv6 address in brackets.
bool IsBracketedIpv6(std::string_view name) {
    if (name.size() < 4 || name.front() != '[' || name.back() != ']') return false;
    const std::string_view inside = name.substr(1, name.size() - 2);
    const std::string_view address = inside.substr(0, inside.find('%'));
    return std::count(address.begin(), address.end(), ':') >= 2 &&
           std::all_of(address.begin(), address.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
}

// The name of a Host header without its port, or nullopt when the header
// is not NAME[:PORT].
std::optional<std::string_view> HostName(std::string_view host) {
    size_t end = host.size();
    if (!host.empty() && host.front() == '[') {
        end = host.find(']');
        if (end == std::string_view::npos) return std::nullopt;
        ++end;
    } else {
        end = std::min(end, host.find(':'));
    }
    const std::string_view rest = host.substr(end);
    if (!rest.empty() && (rest.front() != ':' || !AllDigits(rest.substr(1)))) return std::nullopt;
    return host.substr(0, end);
}

bool KnownName(std::string_view name, const std::vector<std::string>& names) {
    if (name.empty()) return false;
    if (IsBracketedIpv6(name) || IsIpv4(name)) return true;
    const std::string normal = NormalName(name);
    return !normal.empty() && normal.back() != '.' && std::find(names.begin(), names.end(), normal) != names.end();
}

// The value of `key` in a list of `key=value` pairs split by `separator`.
std::optional<std::string_view> Field(std::string_view list, std::string_view key, char separator) {
    while (!list.empty()) {
        const size_t end = list.find(separator);
        std::string_view pair = list.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.size() > key.size() && pair.substr(0, key.size()) == key && pair[key.size()] == '=')
            return pair.substr(key.size() + 1);
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// Compares every byte of the expected token whatever the other holds, so
// that the time taken tells nothing of how much of it was right.
bool SameToken(std::string_view given, std::string_view expected) {
    unsigned char differ = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i)
        differ |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
    return differ == 0;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text.substr(0, kLongestQuoted)) + "'"; }

}  // namespace

std::string NormalName(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return Lower(name);
}

std::string TokenCookie(const GuardPolicy& policy) {
    return policy.cookie_name + "=" + policy.token + "; HttpOnly; SameSite=Strict; Path=/";
}

GuardVerdict JudgeRequest(const GuardRequest& request, const GuardPolicy& policy) {
    GuardVerdict verdict;
    const std::optional<std::string_view> name = HostName(request.host);
    if (!name || !KnownName(*name, policy.names)) {
        verdict.refusal = "the request names the host " + Quoted(request.host) +
                          ": open the monitor by this machine's address or by a name given with --http-host";
        return verdict;
    }
    if (request.origin && Lower(*request.origin) != "http://" + Lower(request.host)) {
        verdict.refusal = "a page from " + Quoted(*request.origin) + " may not use this monitor";
        return verdict;
    }
    if (policy.token.empty()) return verdict;
    const size_t question = request.target.find('?');
    const std::optional<std::string_view> in_query =
        question == std::string_view::npos ? std::nullopt : Field(request.target.substr(question + 1), "token", '&');
    const std::optional<std::string_view> in_cookie = Field(request.cookie, policy.cookie_name, ';');
    if (in_query && SameToken(*in_query, policy.token)) {
        verdict.token_in_query = true;
    } else if (in_query || !in_cookie || !SameToken(*in_cookie, policy.token)) {
        verdict.refusal = "this monitor needs its token: open the address with ?token= that the server printed "
                          "when it started";
    }
    return verdict;
}

}  // namespace taverlin::server::monitor
