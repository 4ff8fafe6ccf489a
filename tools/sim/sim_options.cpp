#include "sim/sim_options.h"

#include <cstring>

namespace taverlin::sim {
namespace {

constexpr uint32_t kDeviceIndices = 32;
constexpr uint32_t kLongestPauseMs = 60000;
constexpr uint32_t kMostFramesPerSecond = 99999;
constexpr uint32_t kLongestLoadSeconds = 86400;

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
    "                    [--loopback] [--replay FILE.log] [--delay MS] [--com N]\n"
    "                    [--interface NAME] [--pause MS] [--line-timing]\n"
    "                    [--bus-load N [--load-seconds S]] [--verbose]\n"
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
    "  --delay MS         begin the replay and the bus load MS milliseconds after\n"
    "                     the start (0)\n"
    "  --com N            the n of the printed TAVERLIN_COMn=PATH line (3)\n"
    "  --interface NAME   the interface column of the printed log (sim0)\n"
    "  --pause MS         silence between two bursts to the line (default: three\n"
    "                     UART frame gaps and 5 ms)\n"
    "  --line-timing      make the line behave like a real UART at the UART\n"
    "                     section's settings: bytes cross it at the character time\n"
    "                     both ways (a 13-byte record at 115200 8N1 takes 1.13 ms),\n"
    "                     the converter's go through its buffer of 256 bytes, and\n"
    "                     bursts from the library end at the full frame gap\n"
    "  --bus-load N       (1-99999, implies --line-timing) a busy bus offering N\n"
    "                     numbered frames per second: frame n has id 0x100 + n %\n"
    "                     256, data bytes 0-3 hold n big-endian, byte i after them\n"
    "                     (n * 7 + i) % 256; 8 data bytes on a classic bus\n"
    "                     (CAN/type 0), 64 on a CAN FD bus. Above what the line\n"
    "                     carries the UART sends back to back and the frames that\n"
    "                     find the buffer full are dropped\n"
    "  --load-seconds S   end the bus load after S seconds\n"
    "  --verbose, -v      also print the line bytes of either direction\n"
    "  --help, -h         print this text\n"
    "With --line-timing, once a second, when the load is over and on exit,\n"
    "standard error gets the counts of bursts:\n"
    "  taverlin-sim: line: offered=N sent=N dropped=N waiting=N latest_us=N\n"
    "(bursts offered to the UART, dropped for a full buffer, sent whole, kept\n"
    "and waiting; the most microseconds a byte reached the line after its time).\n";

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
        if (arg == "--line-timing") {
            parsed.line_timing = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        if (arg != "--device" && arg != "--config" && arg != "--replay" && arg != "--interface" &&
            arg != "--com" && arg != "--pause" && arg != "--delay" && arg != "--link" && arg != "--bus-load" &&
            arg != "--load-seconds") {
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
        if (arg == "--bus-load") {
            if (!ParseNumber(value, kMostFramesPerSecond, number) || number == 0) {
                error = "--bus-load needs frames per second 1-99999";
                return false;
            }
            parsed.bus_load = number;
            parsed.line_timing = true;
        }
        if (arg == "--load-seconds") {
            if (!ParseNumber(value, kLongestLoadSeconds, number) || number == 0) {
                error = "--load-seconds needs seconds 1-86400";
                return false;
            }
            parsed.load_seconds = number;
        }
    }
    if (!parsed.help) {
        if (pty && !parsed.device.empty()) {
            error = "--pty and --device exclude each other";
            return false;
        }
        if (parsed.load_seconds != 0 && parsed.bus_load == 0) {
            error = "--load-seconds needs --bus-load";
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
