#include "sim/sim_options.h"

#include <cstring>

namespace taverlin::sim {
namespace {

constexpr uint32_t kDeviceIndices = 32;
constexpr uint32_t kLongestPauseMs = 60000;

// Decimal digits only, at most `limit`.
bool ParseNumber(const char* text, uint32_t limit, uint32_t& number) {
    if (*text == '\0' || std::strlen(text) > 5) return false;
    uint32_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(*c - '0');
    }
    if (value > limit) return false;
    number = value;
    return true;
}

}  // namespace

const char kSimUsage[] =
    "usage: taverlin-sim --config FILE.ini [--pty | --device PATH] [--link PATH]\n"
    "                    [--loopback] [--replay FILE.log [--delay MS]] [--com N]\n"
    "                    [--interface NAME] [--pause MS] [--verbose]\n"
    "Plays the converter on the far end of a serial line. Bytes from the line\n"
    "become the CAN frames the converter puts on the bus, printed as a candump -L\n"
    "log on standard output; frames echoed (--loopback), replayed (--replay) or\n"
    "typed on standard input in cansend syntax (123#1122, 123##1AABB) go to the\n"
    "line as the converter would send them. A frame the converter cannot carry\n"
    "is dropped with a warning on standard error.\n"
    "  --config FILE.ini  the converter's settings, read as the library reads them\n"
    "  --pty              play the converter on a fresh pseudo-terminal (the default)\n"
    "  --device PATH      ... or on an existing serial device\n"
    "  --link PATH        make PATH a symbolic link to the pseudo-terminal, removed\n"
    "                     on exit: a stable name for TAVERLIN_COMn, so a restarted\n"
    "                     simulator is found under the same name\n"
    "  --loopback         send every frame built from the line back to it\n"
    "  --replay FILE.log  send the frames of a candump -L log, in their timing\n"
    "  --delay MS         begin the replay MS milliseconds after the start (0)\n"
    "  --com N            the n of the printed TAVERLIN_COMn=PATH line (3)\n"
    "  --interface NAME   the interface column of the printed log (sim0)\n"
    "  --pause MS         silence between two bursts to the line (default: three\n"
    "                     UART frame gaps and 5 ms)\n"
    "  --verbose, -v      also print the line bytes of either direction\n"
    "  --help, -h         print this text\n";

bool ParseSimOptions(int argc, const char* const* argv, SimOptions& options, std::string& error) {
    SimOptions parsed;
    bool pty = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pty") {
            pty = true;
            continue;
        }
        if (arg == "--loopback") {
            parsed.loopback = true;
            continue;
        }
        if (arg == "--verbose" || arg == "-v") {
            parsed.verbose = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        if (arg != "--device" && arg != "--config" && arg != "--replay" && arg != "--interface" &&
            arg != "--com" && arg != "--pause" && arg != "--delay" && arg != "--link") {
            error = "unknown argument '" + arg + "'";
            return false;
        }
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            error = arg + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        uint32_t number = 0;
        if (arg == "--device") parsed.device = value;
        if (arg == "--link") parsed.link_path = value;
        if (arg == "--config") parsed.config_path = value;
        if (arg == "--replay") parsed.replay_path = value;
        if (arg == "--interface") parsed.interface_name = value;
        if (arg == "--com") {
            if (!ParseNumber(value, kDeviceIndices - 1, number)) {
                error = "--com needs a device index 0-31";
                return false;
            }
            parsed.com = number;
        }
        if (arg == "--pause" || arg == "--delay") {
            if (!ParseNumber(value, kLongestPauseMs, number)) {
                error = arg + " needs milliseconds 0-60000";
                return false;
            }
            if (arg == "--pause") parsed.pause_ms = static_cast<int32_t>(number);
            if (arg == "--delay") parsed.delay_ms = number;
        }
    }
    if (!parsed.help) {
        if (pty && !parsed.device.empty()) {
            error = "--pty and --device exclude each other";
            return false;
        }
        if (!parsed.link_path.empty() && !parsed.device.empty()) {
            error = "--link names a pseudo-terminal; with --device use the device's own name";
            return false;
        }
        if (parsed.config_path.empty()) {
            error = "--config FILE.ini is required";
            return false;
        }
    }
    options = parsed;
    return true;
}

}  // namespace taverlin::sim
