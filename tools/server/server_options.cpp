#include "server/server_options.h"

#include <algorithm>
#include <set>
#include <utility>

#include "cli/port_name.h"
#include "common/host_port.h"

namespace taverlin::server {
namespace {

constexpr size_t kLongestBusName = 16;
constexpr uint32_t kMostClients = 1000;
constexpr size_t kLongestHostName = 253;
constexpr uint32_t kPortCount = 32;  // the library serves COM0-COM31
constexpr char kBusNameRule[] = "a name of 1-16 printable characters without '<', '>' or spaces";

bool ParseNumber(const std::string& text, uint32_t limit, uint32_t& value) {
    // Digits alone, so signs and spaces are refused; at most six of them, so stoul cannot overflow
    // or throw. 65536 against a limit of 65535 is stored in value and still returns false.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = static_cast<uint32_t>(std::stoul(text));
    return value <= limit;
}

bool BusNameOk(const std::string& name) {
    if (name.empty() || name.size() > kLongestBusName) return false;
    // Spaces, control characters and bytes outside ASCII fail the range test whether char is
    // signed or not. The angle brackets delimit socketcand messages, so a name must not contain
    // them.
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
    // A bare number sets the port and leaves the host alone. Text that fails here, 70000 included,
    // is then tried as HOST:PORT.
    if (ParseNumber(text, 65535, port)) {
        options.http_port = static_cast<uint16_t>(port);
        return true;
    }
    return tools::ParseHostPort(text, options.http_host, options.http_port);
}

// The words after the options, in pairs: [NAME=]PORT CONFIG.ini. A '='
// before any '/' ends the name; a device path may hold one further on.
bool ParseBusPorts(const std::vector<std::string>& words, std::vector<BusPort>& buses, std::string& error) {
    std::set<std::string> names;
    std::set<uint32_t> indices;
    std::set<std::string> devices;
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
        BusPort bus;
        bus.name = "can" + std::to_string(i / 2);
        std::string port = words[i];
        const size_t equals = port.find('=');
        if (equals != std::string::npos && equals < port.find('/')) {
            bus.name = port.substr(0, equals);
            port = port.substr(equals + 1);
            if (!BusNameOk(bus.name)) {
                error = "bus name '" + bus.name + "' is not " + kBusNameRule;
                return false;
            }
        }
        if (!tools::ParsePortOrDevice(port, bus.port, bus.device, &error)) return false;
        bus.config_path = words[i + 1];
        if (!names.insert(bus.name).second) {
            error = "bus name '" + bus.name + "' is given twice";
            return false;
        }
        if (!(bus.device.empty() ? indices.insert(bus.port).second : devices.insert(bus.device).second)) {
            error = "port " + bus.port_name() + " is given twice: one converter serves one bus";
            return false;
        }
        buses.push_back(bus);
    }
    // A device path is opened as a device index that no COM name takes.
    uint32_t next = 0;
    for (BusPort& bus : buses) {
        if (bus.device.empty()) continue;
        while (indices.count(next) != 0) ++next;
        if (next >= kPortCount) {
            error = "more ports than the library's " + std::to_string(kPortCount);
            return false;
        }
        bus.port = next++;
    }
    return true;
}

// "can1=engine.dbc" names the bus; a '=' after a '/' or '\\' is the path's.
DbcFile DbcFileOption(const std::string& value) {
    const size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0 || equals > value.find_first_of("/\\")) return {"", value};
    return {value.substr(0, equals), value.substr(equals + 1)};
}

}  // namespace

std::string BusPort::port_name() const { return device.empty() ? "COM" + std::to_string(port) : device; }

const char kServerUsage[] =
    "usage: taverlin-server [options] [NAME=]PORT CONFIG.ini [[NAME=]PORT CONFIG.ini]...\n"
    "Serves the converter on PORT (3, COM3 or a device path such as /dev/ttyUSB0)\n"
    "to socketcand clients (python-can's socketcand interface, taverlin-dump/-send\n"
    "--server) as one bus, named NAME (at most 16 characters; can0, can1, ... by\n"
    "position when not given). Several pairs serve several converters side by side\n"
    "on one address and one time base, e.g.\n"
    "  taverlin-server can0=COM3 classic.ini can1=/dev/ttyUSB1 fd.ini\n"
    "  --listen HOST:PORT   address to listen on (127.0.0.1:29536; port 0: any free)\n"
    "  --bus NAME           the bus name clients open (can0), with one pair only\n"
    "  --allow ADDR/PREFIX  admit only these clients (repeatable)\n"
    "  --max-clients N      refuse clients beyond N, of all buses together (32)\n"
    "  --when-gone exit|wait  when a converter goes away: exit with status 1 once no\n"
    "                       bus has its converter, or wait for it to come back (the\n"
    "                       port is tried every second); exit with one pair, wait\n"
    "                       with several\n"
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
    "  --dbc [BUS=]FILE     the monitor shows the messages and signals of the DBC file\n"
    "                       FILE, on bus BUS or on every bus (repeatable; the first\n"
    "                       file that knows an identifier decodes it)\n"
    "The socketcand protocol has no authentication: listen beyond loopback only on a\n"
    "network you trust, and limit it with --allow.\n";

bool ParseServerOptions(int argc, const char* const* argv, ServerOptions& options, std::string& error) {
    ServerOptions parsed;
    std::vector<std::string> words;
    std::string bus;
    std::string when_gone;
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
                arg != "--http" && arg != "--http-host" && arg != "--http-token-file" && arg != "--when-gone" && arg != "--dbc") {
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
                error = std::string("--bus needs ") + kBusNameRule;
                return false;
            }
            if (arg == "--when-gone" && value != "exit" && value != "wait") {
                error = "--when-gone needs exit or wait, not '" + value + "'";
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
            if (arg == "--bus") bus = value;
            if (arg == "--when-gone") when_gone = value;
            if (arg == "--http-host") parsed.http_names.push_back(value);
            if (arg == "--http-token-file") parsed.http_token_file = value;
            if (arg == "--allow") parsed.allow.push_back(value);
            if (arg == "--dbc") parsed.dbc_files.push_back(DbcFileOption(value));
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
    if (words.size() % 2 != 0) {
        error = "PORT and CONFIG.ini come in pairs: '" + words.back() + "' has no CONFIG.ini";
        return false;
    }
    for (const auto& [given, name] : {std::pair{parsed.http_read_only, "--http-read-only"},
                                      {!parsed.http_names.empty(), "--http-host"},
                                      {!parsed.http_token_file.empty(), "--http-token-file"},
                                      {parsed.http_no_token, "--http-no-token"},
                                      {!parsed.dbc_files.empty(), "--dbc"}}) {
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
    if (!ParseBusPorts(words, parsed.buses, error)) return false;
    if (!bus.empty()) {
        if (parsed.buses.size() > 1 || words[0].find('=') < words[0].find('/')) {
            error = "--bus names the bus of a single PORT CONFIG.ini; name each of several as NAME=PORT";
            return false;
        }
        parsed.buses[0].name = bus;
    }
    for (const DbcFile& file : parsed.dbc_files) {
        const bool served = file.bus.empty() || std::any_of(parsed.buses.begin(), parsed.buses.end(),
                                                            [&](const BusPort& port) { return port.name == file.bus; });
        if (!served) {
            error = "--dbc " + file.bus + "=" + file.path + ": the server serves no bus '" + file.bus + "'";
            return false;
        }
    }
    parsed.exit_when_gone = when_gone.empty() ? parsed.buses.size() == 1 : when_gone == "exit";
    options = parsed;
    return true;
}

}  // namespace taverlin::server
