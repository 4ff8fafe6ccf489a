#include "server/server_options.h"

#include <utility>

#include "cli/port_name.h"
#include "common/host_port.h"

namespace taverlin::server {
namespace {

constexpr size_t kLongestBusName = 16;
constexpr uint32_t kMostClients = 1000;
constexpr size_t kLongestHostName = 253;

bool ParseNumber(const std::string& text, uint32_t limit, uint32_t& value) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = static_cast<uint32_t>(std::stoul(text));
    return value <= limit;
}

bool BusNameOk(const std::string& name) {
    if (name.empty() || name.size() > kLongestBusName) return false;
    for (char c : name)
        if (c <= ' ' || c > '~' || c == '<' || c == '>') return false;
    return true;
}

// A DNS name as a browser puts it in the Host header.
bool HostNameOk(const std::string& name) {
    if (name.empty() || name.size() > kLongestHostName || name.front() == '.') return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_'))
            return false;
    return true;
}

// "8080" keeps the loopback host; "HOST:PORT" as for --listen.
bool ParseHttpAddress(const std::string& text, ServerOptions& options) {
    uint32_t port = 0;
    options.http = true;
    if (ParseNumber(text, 65535, port)) {
        options.http_port = static_cast<uint16_t>(port);
        return true;
    }
    return tools::ParseHostPort(text, options.http_host, options.http_port);
}

}  // namespace

const char kServerUsage[] =
    "usage: taverlin-server [options] PORT CONFIG.ini\n"
    "Serves the converter on PORT (3, COM3 or a device path such as /dev/ttyUSB0)\n"
    "to socketcand clients (python-can's socketcand interface, taverlin-dump/-send\n"
    "--server) as one bus.\n"
    "  --listen HOST:PORT   address to listen on (127.0.0.1:29536; port 0: any free)\n"
    "  --bus NAME           the bus name clients open (can0)\n"
    "  --allow ADDR/PREFIX  admit only these clients (repeatable)\n"
    "  --max-clients N      refuse clients beyond N (32)\n"
    "  --beacon             announce the server on UDP port 42000\n"
    "  --verbose            log every frame\n"
    "  --http [HOST:]PORT   serve the bus monitor page at http://HOST:PORT/\n"
    "                       (HOST 127.0.0.1; port 0: any free)\n"
    "  --http-read-only     the monitor page may watch, not send nor reset\n"
    "  --http-host NAME     a name the monitor answers to besides localhost and this\n"
    "                       machine's names (repeatable)\n"
    "  --http-token-file F  the monitor's token from the first line of F (else a new\n"
    "                       random one, in the address printed at the start)\n"
    "  --http-no-token      the monitor asks no token: for a kiosk on a trusted network\n"
    "The socketcand protocol has no authentication: listen beyond loopback only on a\n"
    "network you trust, and limit it with --allow.\n";

bool ParseServerOptions(int argc, const char* const* argv, ServerOptions& options, std::string& error) {
    ServerOptions parsed;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            parsed.help = true;
            continue;
        }
        if (arg == "--beacon" || arg == "--verbose" || arg == "--http-read-only" || arg == "--http-no-token") {
            (arg == "--beacon"           ? parsed.beacon
             : arg == "--verbose"        ? parsed.verbose
             : arg == "--http-read-only" ? parsed.http_read_only
                                         : parsed.http_no_token) = true;
            continue;
        }
        const mqtt::OptionTaken mqtt = mqtt::TakeMqttOption(argc, argv, i, parsed.mqtt, error);
        if (mqtt == mqtt::OptionTaken::kFailed) return false;
        if (mqtt == mqtt::OptionTaken::kTaken) continue;
        if (arg.size() > 1 && arg[0] == '-') {
            if (arg != "--listen" && arg != "--bus" && arg != "--allow" && arg != "--max-clients" &&
                arg != "--http" && arg != "--http-host" && arg != "--http-token-file") {
                error = "unknown option '" + arg + "'";
                return false;
            }
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = arg + " needs a value";
                return false;
            }
            const std::string value = argv[++i];
            if (arg == "--listen" && !tools::ParseHostPort(value, parsed.listen_host, parsed.listen_port)) {
                error = "--listen needs HOST:PORT, e.g. 127.0.0.1:29536 or [::1]:29536, not '" + value + "'";
                return false;
            }
            if (arg == "--http" && !ParseHttpAddress(value, parsed)) {
                error = "--http needs [HOST:]PORT, e.g. 8080 or 0.0.0.0:8080, not '" + value + "'";
                return false;
            }
            if (arg == "--bus" && !BusNameOk(value)) {
                error = "--bus needs a name of 1-16 printable characters without '<', '>' or spaces";
                return false;
            }
            if (arg == "--max-clients" && (!ParseNumber(value, kMostClients, parsed.max_clients) || parsed.max_clients == 0)) {
                error = "--max-clients needs a number from 1 to " + std::to_string(kMostClients);
                return false;
            }
            if (arg == "--http-host" && !HostNameOk(value)) {
                error = "--http-host needs a host name (letters, digits, '-', '_' and dots), not '" + value + "'";
                return false;
            }
            if (arg == "--bus") parsed.bus = value;
            if (arg == "--http-host") parsed.http_names.push_back(value);
            if (arg == "--http-token-file") parsed.http_token_file = value;
            if (arg == "--allow") parsed.allow.push_back(value);
            continue;
        }
        words.push_back(arg);
    }
    if (parsed.help) {
        options = parsed;
        return true;
    }
    if (words.size() < 2) {
        error = "PORT and CONFIG.ini are required";
        return false;
    }
    if (words.size() > 2) {
        error = "unexpected argument '" + words[2] + "'";
        return false;
    }
    for (const auto& [given, name] : {std::pair{parsed.http_read_only, "--http-read-only"},
                                      {!parsed.http_names.empty(), "--http-host"},
                                      {!parsed.http_token_file.empty(), "--http-token-file"},
                                      {parsed.http_no_token, "--http-no-token"}}) {
        if (given && !parsed.http) {
            error = std::string(name) + " needs --http";
            return false;
        }
    }
    if (!mqtt::CheckMqttOptions(parsed.mqtt, error)) return false;
    if (parsed.http_no_token && !parsed.http_token_file.empty()) {
        error = "--http-no-token and --http-token-file contradict each other";
        return false;
    }
    if (!tools::ParsePortOrDevice(words[0], parsed.port, parsed.device, &error)) return false;
    parsed.config_path = words[1];
    options = parsed;
    return true;
}

}  // namespace taverlin::server
