// Which HTTP requests the monitor serves. A page from elsewhere must not use
// a browser on this machine to read the bus or send on it:
// - the Host header must name this server as an address or "localhost" or
//   this machine's name (a DNS name that an attacker points at 127.0.0.1
//   fails here), and
// - a request that carries an Origin (every WebSocket upgrade from a
//   browser, and a browser's cross-origin fetches) must come from the
//   page's own origin, "http://" followed by that Host.
//   Host 127.0.0.1:8080, no Origin                 -> served (a tool, or the page itself)
//   Host 127.0.0.1:8080, Origin http://127.0.0.1:8080 -> served
//   Host 127.0.0.1:8080, Origin http://evil.example -> refused
//   Host evil.example:8080                         -> refused
#pragma once

#include <string>
#include <string_view>

namespace taverlin::server::monitor {

// Empty when the request may be served, else why not.
std::string RequestRefusal(std::string_view host, std::string_view origin, bool has_origin,
                           std::string_view machine_name);

}  // namespace taverlin::server::monitor
