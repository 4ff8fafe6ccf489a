#include "cli/cli_options.h"

#include "cli/mqtt_channels.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "cli/open_channel.h"
#include "cli/port_name.h"

namespace taverlin::tools {
namespace {

constexpr uint32_t kLargestNumber = 100000000;

// Reads a decimal number from 1 to kLargestNumber. `number` is written only on success; signs,
// blanks and an empty text are refused, while leading zeros pass, so "007" is 7.
bool ParseCount(const std::string& text, uint32_t& number) {
    // Nine digits give at most 999999999, which fits 32 bits, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > kLargestNumber) return false;
    number = value;
    return true;
}

// A word of taverlin-send that is a FRAME, not an interface.
bool IsFrameWord(const std::string& word) { return word == "-" || word.find('#') != std::string::npos; }

// A word of taverlin-send after the first PORT and CONFIG.ini that begins
// another pair: NAME=PORT, or a PORT (a frame is neither).
bool StartsAnotherPort(const std::string& word) {
    uint32_t port = 0;
    std::string device;
    return !IsFrameWord(word) &&
           (word.find('=') != std::string::npos || ParsePortOrDevice(word, port, device, nullptr));
}

// With --server, the bus words (none: the bus of HOST:PORT[/BUS], which
// takes the filters after it); taverlin-dump's words are all buses,
// taverlin-send's end at the first FRAME.
bool ParseBuses(const std::vector<std::string>& words, std::string& server, bool dump,
                std::vector<InterfaceOption>& interfaces, size_t& used, std::string& error) {
    const size_t comma = dump ? server.find(',') : std::string::npos;
    const std::string filters = comma == std::string::npos ? "" : server.substr(comma);
    if (comma != std::string::npos) server.erase(comma);
    ServerAddress address;
    if (!ParseServerAddress(server, address)) {
        error = "--server needs HOST:PORT or HOST:PORT/BUS, e.g. 127.0.0.1:29536/can0, not '" + server + "'";
        return false;
    }
    used = 0;
    while (used < words.size() && (dump || !IsFrameWord(words[used]))) ++used;
    std::vector<std::string> buses(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(used));
    if (buses.empty()) {
        buses.push_back(address.bus + filters);
    } else if (server.find('/') != std::string::npos || !filters.empty()) {
        error = "name the buses either as HOST:PORT/BUS[,FILTER]* or as words after it, not both";
        return false;
    }
    for (const std::string& word : buses) {
        InterfaceOption bus;
        if (!ParseBusInterface(word, dump, bus, error)) return false;
        interfaces.push_back(bus);
    }
    if (interfaces.size() > 1 && std::any_of(interfaces.begin(), interfaces.end(), [](const InterfaceOption& bus) {
            return bus.bus == kEveryBus;
        })) {
        error = std::string(kEveryBus) + " stands for every bus of the server: give it alone";
        return false;
    }
    return true;
}

// PORT and CONFIG.ini, the two words of each converter: taverlin-dump's
// words are all pairs, taverlin-send's end at the first FRAME.
bool ParsePorts(const std::vector<std::string>& words, bool dump, std::vector<InterfaceOption>& interfaces,
                size_t& used, std::string& error) {
    used = 0;
    do {
        if (used + 2 > words.size() || (!dump && IsFrameWord(words[used + 1]))) {
            error = used == 0 ? "PORT and CONFIG.ini are required" : "'" + words[used] + "' needs its CONFIG.ini";
            return false;
        }
        InterfaceOption port;
        if (!ParsePortInterface(words[used], words[used + 1], dump, port, error)) return false;
        interfaces.push_back(port);
        used += 2;
    } while (used < words.size() && (dump || StartsAnotherPort(words[used])));
    return true;
}

// The interfaces the words begin with; `used` tells how many words they took.
bool ParseInterfaces(const std::vector<std::string>& words, std::string& server, bool dump,
                     std::vector<InterfaceOption>& interfaces, size_t& used, std::string& error) {
    const bool parsed = server.empty() ? ParsePorts(words, dump, interfaces, used, error)
                                       : ParseBuses(words, server, dump, interfaces, used, error);
    return parsed && SettleInterfaces(interfaces, error);
}

// Repeated options are all kept, in order, so the parsers that apply them one after another let
// the last one win.
struct Arguments {
    bool help = false;
    std::vector<std::pair<std::string, std::string>> options;  // in order; flags have an empty value
    std::vector<std::string> words;                            // what is not an option ("-" included)
};

// Options in `flags` stand alone, those in `valued` take the next argument;
// -h and --help ask for the usage.
bool SplitArguments(int argc, const char* const* argv, std::initializer_list<std::string_view> flags,
                    std::initializer_list<std::string_view> valued, Arguments& arguments, std::string& error) {
    const auto among = [](std::initializer_list<std::string_view> list, const std::string& arg) {
        return std::find(list.begin(), list.end(), arg) != list.end();
    };
    // Starts at 1, past the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            arguments.help = true;
        } else if (among(flags, arg)) {
            arguments.options.emplace_back(arg, "");
        } else if (among(valued, arg)) {
            // An empty value is refused like a missing one: the parsers take an empty server or
            // interface name to mean that the option was not given.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = arg + " needs a value";
                return false;
            }
            // Steps over the value, so it is taken as it stands even if it looks like an option:
            // "-i -x" names the interface "-x".
            arguments.options.emplace_back(arg, argv[++i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else {
            // A lone "-" ends up here, as the test above asks for more than one character;
            // taverlin-send takes it for standard input.
            arguments.words.push_back(arg);
        }
    }
    return true;
}

}  // namespace

const char kDumpUsage[] =
    "usage: taverlin-dump [OPTION...] [NAME=]PORT[,FILTER]* CONFIG.ini [...]\n"
    "       taverlin-dump [OPTION...] --server HOST:PORT[/BUS][,FILTER]*\n"
    "       taverlin-dump [OPTION...] --server HOST:PORT [NAME=]BUS[,FILTER]* [...]\n"
    "       taverlin-dump [OPTION...] --server HOST:PORT any[,FILTER]*\n"
    "       taverlin-dump [OPTION...] --mqtt mqtt://HOST:PORT[/PREFIX/BUS][,FILTER]*\n"
    "Prints the frames the converter on PORT (3, COM3 or a device path such as\n"
    "/dev/ttyUSB0) delivers, or the bus that taverlin-server shares, as candump -L\n"
    "lines, until interrupted or the port goes away; then a summary of the\n"
    "traffic on standard error. Several ports, each with its INI file, or several\n"
    "buses of one server (any: every bus it offers) give one log sorted by time,\n"
    "each line with its interface's NAME (COM<n>, the device's file name or BUS\n"
    "unless given); one that goes away is reported and the others go on.\n"
    "  -f FILE   also write them to FILE (a log for log2asc and canplayer, always\n"
    "            with absolute times); an existing non-empty FILE is never\n"
    "            overwritten\n"
    "  -n COUNT  exit after COUNT frames (printed ones)\n"
    "  -T MS     exit when no frame has arrived for MS milliseconds\n"
    "  -i NAME   interface column of the log, for one interface\n"
    "  -q        print nothing on standard output\n"
    "  -t MODE   printed times as candump -t: a absolute (default), d delta since\n"
    "            the frame before, z since the first frame, A local date and time\n"
    "  -x        RX or TX, then the bit-rate switch (B) and error state (-) marks,\n"
    "            after the interface, as candump -x: TX marks frames that other\n"
    "            clients of the server sent (the server must know < txmarks >)\n"
    "  --mqtt URL  the buses that taverlin-servers publish to an MQTT broker\n"
    "            (mqtts:// with TLS), PREFIX and BUS a name or + (every bus\n"
    "            when not given), each named PREFIX-BUS (Linux builds only)\n"
    "  --mqtt-auth-file F  the user name (first line) and password for the broker\n"
    "  --stats   every second on standard error: frames in and out, per\n"
    "            identifier with rates, line utilisation, the library's counters,\n"
    "            for each interface\n"
    "  --dbc FILE  (repeatable) after the frame, its message's name and signals\n"
    "            from the DBC file, as NAME=VALUE [UNIT] [\"TEXT\"]: 123#401F Engine\n"
    "            Rpm=2000 rpm; the first file that knows the identifier decodes it\n"
    "  --signals-only  with --dbc: only the frames a file knows (as a FILTER\n"
    "            passes them), as name and signals without the frame's text\n"
    "FILTER, as candump takes them after the interface they are for (hex,\n"
    "comma-separated):\n"
    "  ID:MASK   passes when received_id & MASK == ID & MASK\n"
    "  ID~MASK   passes when received_id & MASK != ID & MASK\n"
    "  j         join: a frame passes when every filter does (else when any does)\n"
    "An ID of 8 digits is extended (bit 31, CAN_EFF_FLAG, set); received_id has\n"
    "bit 31 set for extended and bit 30 for remote frames, so 123:7FF passes the\n"
    "extended ...123 too and 123:C00007FF only the standard data frame 0x123.\n"
    "Examples: taverlin-dump -t d COM3,100:700,200:700 conv.ini\n"
    "          taverlin-dump can0=COM3 a.ini can1=COM4,123:7FF b.ini\n"
    "          taverlin-dump --server 127.0.0.1:29536 can0 can1\n";

const char kSendUsage[] =
    "usage: taverlin-send [-r] [NAME=]PORT CONFIG.ini [...] FRAME...\n"
    "       taverlin-send [-r] --server HOST:PORT[/BUS] FRAME...\n"
    "       taverlin-send [-r] --server HOST:PORT [NAME=]BUS [...] | any FRAME...\n"
    "Sends frames through the converter on PORT (3, COM3 or a device path such as\n"
    "/dev/ttyUSB0), or on the bus (can0 unless named) that taverlin-server shares.\n"
    "FRAME is in cansend syntax: 123#1122, 12345678#R, 123#R3,\n"
    "123#1122334455667788_E, 123##1AABB (CAN FD, flags 1 = bit-rate switch).\n"
    "'-' reads standard input as a stream: each frame goes out when its line\n"
    "arrives; lines may be frames or candump -L log lines, and blank lines and\n"
    "lines starting with '#' are skipped.\n"
    "  -r   keep the timing of log lines, as canplayer does\n"
    "With several interfaces (ports, each with its INI file, or buses of one\n"
    "server; any: every bus it offers), a log line goes to the interface its\n"
    "interface field names (NAME: COM<n>, the device's file name or BUS unless\n"
    "given); lines for an interface not given are skipped, with one warning for\n"
    "each name. Frames that name none (FRAME words, plain lines) go to the first.\n"
    "With one interface, every line goes to it whatever it names.\n"
    "A frame the conversion mode cannot carry whole is sent with a warning that\n"
    "says what the converter drops.\n";

bool ParseDumpOptions(int argc, const char* const* argv, DumpOptions& options, std::string& error) {
    DumpOptions parsed;
    std::string interface_name;
    Arguments arguments;
    if (!SplitArguments(argc, argv, {"-q", "-x", "--stats", "--signals-only"},
                        {"-f", "-n", "-T", "-i", "-t", "--server", "--dbc", "--mqtt", "--mqtt-auth-file"}, arguments,
                        error))
        return false;
    parsed.help = arguments.help;
    for (const auto& [option, value] : arguments.options) {
        uint32_t number = 0;
        if ((option == "-n" || option == "-T") && !ParseCount(value, number)) {
            error = option + " needs a number from 1";
            return false;
        }
        if (option == "-t" && !ParseStampMode(value, parsed.stamps)) {
            error = "-t needs a, d, z or A (absolute, delta, zero, absolute with date), not '" + value + "'";
            return false;
        }
        if (option == "-q") parsed.quiet = true;
        if (option == "-x") parsed.mark_direction = true;
        if (option == "--stats") parsed.stats = true;
        if (option == "--dbc") parsed.dbc_paths.push_back(value);
        if (option == "--signals-only") parsed.signals_only = true;
        if (option == "-f") parsed.log_path = value;
        if (option == "-i") interface_name = value;
        if (option == "--server") parsed.server = value;
        if (option == "--mqtt") parsed.mqtt = value;
        if (option == "--mqtt-auth-file") parsed.mqtt_auth_file = value;
        if (option == "-n") parsed.count = number;
        if (option == "-T") parsed.idle_ms = number;
    }
    if (parsed.help) {
        options = parsed;
        return true;
    }
    if (parsed.signals_only && parsed.dbc_paths.empty()) {
        error = "--signals-only needs --dbc FILE";
        return false;
    }
    if (!parsed.mqtt.empty() || !parsed.mqtt_auth_file.empty()) {
        if (parsed.mqtt.empty() || !parsed.server.empty() || !arguments.words.empty() || !interface_name.empty()) {
            error = "--mqtt names the buses alone: no PORT, --server, bus or -i beside it";
            return false;
        }
        const std::string word = parsed.mqtt;
        if (!ParseMqttWord(word, parsed.mqtt, parsed.mqtt_buses, error)) return false;
        options = parsed;
        return true;
    }
    size_t used = 0;
    if (!ParseInterfaces(arguments.words, parsed.server, true, parsed.interfaces, used, error)) return false;
    if (!interface_name.empty()) {
        if (parsed.interfaces.size() != 1 || parsed.interfaces[0].bus == kEveryBus) {
            error = "-i names the one interface: with several, give NAME=PORT or NAME=BUS";
            return false;
        }
        parsed.interfaces[0].name = interface_name;
    }
    options = parsed;
    return true;
}

bool ParseSendOptions(int argc, const char* const* argv, SendOptions& options, std::string& error) {
    SendOptions parsed;
    Arguments arguments;
    if (!SplitArguments(argc, argv, {"-r"}, {"--server"}, arguments, error)) return false;
    for (const auto& [option, value] : arguments.options) {
        if (option == "-r") parsed.keep_timing = true;
        if (option == "--server") parsed.server = value;
    }
    parsed.help = arguments.help;
    if (parsed.help) {
        options = parsed;
        return true;
    }
    const std::vector<std::string>& words = arguments.words;
    size_t used = 0;
    if (!ParseInterfaces(words, parsed.server, false, parsed.interfaces, used, error)) return false;
    if (words.size() <= used) {
        error = "no FRAME to send";
        return false;
    }
    parsed.frames.assign(words.begin() + static_cast<std::ptrdiff_t>(used), words.end());
    options = parsed;
    return true;
}

}  // namespace taverlin::tools
