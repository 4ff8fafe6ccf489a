#include "cli/cli_options.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "cli/open_channel.h"
#include "cli/port_name.h"

namespace taverlin::tools {
namespace {

constexpr uint32_t kLargestNumber = 100000000;

bool ParseCount(const std::string& text, uint32_t& number) {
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

// PORT and CONFIG.ini, the two words every tool begins with unless
// --server names the channel; `used` tells how many words they took.
bool ParseChannel(const std::vector<std::string>& words, const std::string& server, uint32_t& port,
                  std::string& device, std::string& config, size_t& used, std::string& error) {
    ServerAddress address;
    if (!server.empty()) {
        used = 0;
        if (ParseServerAddress(server, address)) return true;
        error = "--server needs HOST:PORT or HOST:PORT/BUS, e.g. 127.0.0.1:29536/can0, not '" + server + "'";
        return false;
    }
    used = 2;
    if (words.size() < 2) {
        error = "PORT and CONFIG.ini are required";
        return false;
    }
    if (!ParsePortOrDevice(words[0], port, device, &error)) return false;
    config = words[1];
    return true;
}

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
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            arguments.help = true;
        } else if (among(flags, arg)) {
            arguments.options.emplace_back(arg, "");
        } else if (among(valued, arg)) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = arg + " needs a value";
                return false;
            }
            arguments.options.emplace_back(arg, argv[++i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else {
            arguments.words.push_back(arg);
        }
    }
    return true;
}

}  // namespace

const char kDumpUsage[] =
    "usage: taverlin-dump [OPTION...] PORT[,FILTER]* CONFIG.ini\n"
    "       taverlin-dump [OPTION...] --server HOST:PORT[/BUS][,FILTER]*\n"
    "Prints the frames the converter on PORT (3, COM3 or a device path such as\n"
    "/dev/ttyUSB0) delivers, or the bus that taverlin-server shares, as candump -L\n"
    "lines, until interrupted or the port goes away; then a summary of the\n"
    "traffic on standard error.\n"
    "  -f FILE   also write them to FILE (a log for log2asc and canplayer, always\n"
    "            with absolute times); an existing non-empty FILE is never\n"
    "            overwritten\n"
    "  -n COUNT  exit after COUNT frames (printed ones)\n"
    "  -T MS     exit when no frame has arrived for MS milliseconds\n"
    "  -i NAME   interface column of the log (default: COM<n>, or BUS)\n"
    "  -q        print nothing on standard output\n"
    "  -t MODE   printed times as candump -t: a absolute (default), d delta since\n"
    "            the frame before, z since the first frame, A local date and time\n"
    "  -x        RX or TX, then the bit-rate switch (B) and error state (-) marks,\n"
    "            after the interface, as candump -x: TX marks frames that other\n"
    "            clients of the server sent (the server must know < txmarks >)\n"
    "  --stats   every second on standard error: frames in and out, per\n"
    "            identifier with rates, line utilisation, the library's counters\n"
    "  --dbc FILE  (repeatable) after the frame, its message's name and signals\n"
    "            from the DBC file, as NAME=VALUE [UNIT] [\"TEXT\"]: 123#401F Engine\n"
    "            Rpm=2000 rpm; the first file that knows the identifier decodes it\n"
    "  --signals-only  with --dbc: only the frames a file knows (as a FILTER\n"
    "            passes them), as name and signals without the frame's text\n"
    "FILTER, as candump takes them after the interface (hex, comma-separated):\n"
    "  ID:MASK   passes when received_id & MASK == ID & MASK\n"
    "  ID~MASK   passes when received_id & MASK != ID & MASK\n"
    "  j         join: a frame passes when every filter does (else when any does)\n"
    "An ID of 8 digits is extended (bit 31, CAN_EFF_FLAG, set); received_id has\n"
    "bit 31 set for extended and bit 30 for remote frames, so 123:7FF passes the\n"
    "extended ...123 too and 123:C00007FF only the standard data frame 0x123.\n"
    "Example: taverlin-dump -t d COM3,100:700,200:700 conv.ini\n";

const char kSendUsage[] =
    "usage: taverlin-send [-r] PORT CONFIG.ini FRAME...\n"
    "       taverlin-send [-r] --server HOST:PORT[/BUS] FRAME...\n"
    "Sends frames through the converter on PORT (3, COM3 or a device path such as\n"
    "/dev/ttyUSB0), or on the bus (can0 unless named) that taverlin-server shares.\n"
    "FRAME is in cansend syntax: 123#1122, 12345678#R, 123#R3,\n"
    "123#1122334455667788_E, 123##1AABB (CAN FD, flags 1 = bit-rate switch).\n"
    "'-' reads standard input as a stream: each frame goes out when its line\n"
    "arrives; lines may be frames or candump -L log lines, and blank lines and\n"
    "lines starting with '#' are skipped.\n"
    "  -r   keep the timing of log lines, as canplayer does\n"
    "A frame the conversion mode cannot carry whole is sent with a warning that\n"
    "says what the converter drops.\n";

bool ParseDumpOptions(int argc, const char* const* argv, DumpOptions& options, std::string& error) {
    DumpOptions parsed;
    Arguments arguments;
    if (!SplitArguments(argc, argv, {"-q", "-x", "--stats", "--signals-only"},
                        {"-f", "-n", "-T", "-i", "-t", "--server", "--dbc"}, arguments,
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
        if (option == "-i") parsed.interface_name = value;
        if (option == "--server") parsed.server = value;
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
    std::vector<std::string> words = arguments.words;
    // candump's habit: filters follow the interface, after a comma; here the
    // interface is the server's address or PORT.
    std::string* channel = !parsed.server.empty() ? &parsed.server : !words.empty() ? &words[0] : nullptr;
    const size_t comma = channel != nullptr ? channel->find(',') : std::string::npos;
    if (comma != std::string::npos) {
        if (!parsed.filter.Add(std::string_view(*channel).substr(comma + 1), error)) return false;
        channel->erase(comma);
    }
    size_t used = 0;
    if (!ParseChannel(words, parsed.server, parsed.port, parsed.device, parsed.config_path, used, error))
        return false;
    if (words.size() > used) {
        error = "unexpected argument '" + words[used] + "'";
        return false;
    }
    ServerAddress address;
    if (parsed.interface_name.empty())
        parsed.interface_name = ParseServerAddress(parsed.server, address) ? address.bus
                                : parsed.device.empty() ? ChannelName(parsed.port, "", "")
                                                        : parsed.device.substr(parsed.device.rfind('/') + 1);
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
    if (!ParseChannel(words, parsed.server, parsed.port, parsed.device, parsed.config_path, used, error))
        return false;
    if (words.size() <= used) {
        error = "no FRAME to send";
        return false;
    }
    parsed.frames.assign(words.begin() + static_cast<std::ptrdiff_t>(used), words.end());
    options = parsed;
    return true;
}

}  // namespace taverlin::tools
