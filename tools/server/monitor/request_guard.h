// Which HTTP requests the monitor serves. A page from elsewhere must not use
// a browser on this machine to read the bus or send on it, and no one who
// merely reaches the port may either:
// - the Host header must name this server by an IP address (an address
//   cannot be rebound) or by exactly one of the names it answers to
//   (localhost, the machine's name and its full name, --http-host names),
//   in any case, with at most one trailing dot and any port (an SSH tunnel
//   gives another local port). A DNS name that an attacker points at
//   127.0.0.1 fails here, "vm.evil.example" as much as "evil.example";
// - a request that carries an Origin (every WebSocket upgrade from a
//   browser, and a browser's cross-origin fetches) must come from the
//   page's own origin, "http://" followed by that Host;
// - the request must carry the server's token, in the query
//   ("?token=...") or in the cookie the server set with the page.
//   Host 127.0.0.1:8080, token right, no Origin        -> served
//   Host vm.:2222, Origin http://vm.:2222, cookie right -> served
//   Host 127.0.0.1:8080, Origin http://evil.example     -> refused
//   Host vm.evil.example:8080                           -> refused
//   Host 127.0.0.1:8080, no token or a wrong one        -> refused
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace taverlin::server::monitor {

struct GuardPolicy {
    std::vector<std::string> names;  // as NormalName gives them
    std::string token;               // empty: no token needed
    std::string cookie_name;
};

struct GuardRequest {
    std::string_view host;
    std::optional<std::string_view> origin;
    std::string_view target;  // "/feed?token=..."
    std::string_view cookie;  // the Cookie header, empty without one
};

struct GuardVerdict {
    std::string refusal;  // empty when served
    // The token came in the query: the response gives the page its cookie.
    bool token_in_query = false;
};

GuardVerdict JudgeRequest(const GuardRequest& request, const GuardPolicy& policy);

// "Bench-PC.lab." -> "bench-pc.lab": a name as the guard compares it.
std::string NormalName(std::string_view name);

// The Set-Cookie value that carries the token for the page's own requests.
std::string TokenCookie(const GuardPolicy& policy);

}  // namespace taverlin::server::monitor
