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
    "usage: taverlin-sim --config FILE.ini [--pty | --device PATH] [--loopback]\n"
    "                    [--replay FILE.log] [--delay MS] [--com N] [--interface NAME]\n"
    "                    [--pause MS] [--line-timing] [--bus-load N [--load-seconds S]]\n"
    "                    [--verbose]\n"
    "Plays the converter on the far end of a serial line. Bytes from the line\n"
    "become the CAN frames the converter puts on the bus, printed as a candump -L\n"
    "log; frames echoed (--loopback), replayed (--replay) or typed on standard\n"
    "input in cansend syntax (123#1122, 123##1AABB) go to the line as the\n"
    "converter would send them.\n"
    "--line-timing makes the line behave like a real UART at the UART section's\n"
    "settings: bytes cross it at the character time both ways (a 13-byte record\n"
    "at 115200 8N1 takes 1.13 ms), the converter's go through its buffer of 256\n"
    "bytes, and bursts from the library end at the full frame gap (what the\n"
    "library wrote and has not crossed yet waits in the pseudo-terminal).\n"
    "--bus-load N (1-99999) adds a\n"
    "busy bus offering N frames per second, numbered: frame n has id 0x100 + n %\n"
    "256, data bytes 0-3 hold n big-endian, byte i after them (n * 7 + i) % 256;\n"
    "8 data bytes on a classic bus (CAN/type 0), 64 on a CAN FD bus. Above what\n"
    "the line carries the UART sends back to back and the frames that find the\n"
    "buffer full are dropped. --delay MS holds back the replay and the bus load\n"
    "after the start. Once a second, when the load is over (after\n"
    "--load-seconds S) and on exit, standard error gets the counts of bursts:\n"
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
            arg != "--com" && arg != "--pause" && arg != "--delay" && arg != "--bus-load" &&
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
        if (parsed.config_path.empty()) {
            error = "--config FILE.ini is required";
            return false;
        }
    }
    options = parsed;
    return true;
}

}  // namespace taverlin::sim
