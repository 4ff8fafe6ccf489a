#include "sim/sim_options.h"

#include <cstring>

namespace taverlin::sim {
namespace {

// The options that take a number, with its range.
struct NumberOption {
    const char* name;
    // Both bounds are allowed values. They may have five digits at most, because ParseNumber
    // refuses longer text before it looks at the value.
    uint32_t low;
    uint32_t high;
    // Goes into the error text before the range: "--com needs a device index 0-31".
    const char* what;
};

// A row makes the name known and gets its value checked, but storing the value takes a line of its
// own in ParseSimOptions; without one the option is accepted and has no effect.
constexpr NumberOption kNumberOptions[] = {
    {"--com", 0, 31, "a device index"},
    {"--pause", 0, 60000, "milliseconds"},
    {"--delay", 0, 60000, "milliseconds"},
    {"--bus-load", 1, 99999, "frames per second"},
    {"--load-seconds", 1, 86400, "seconds"},
    {"--usb-packet", 1, 4096, "bytes"},
    {"--usb-latency", 1, 255, "milliseconds"},  // FTDI's timer is one byte
};

// The whole argument must equal a name, so "--com=3" is not found and ends as an unknown argument.
// The pointer leads into the static table and stays valid; null means that the argument is no
// number option.
const NumberOption* FindNumberOption(const std::string& arg) {
    for (const NumberOption& option : kNumberOptions)
        if (arg == option.name) return &option;
    return nullptr;
}

// Decimal digits only, at most `limit`.
bool ParseNumber(const char* text, uint32_t limit, uint32_t& number) {
    // Five digits reach 99999 at most, so the sum below cannot overflow 32 bits. Leading zeros
    // count: "00031" is 31, "000031" is refused. A sign or a space fails at the digit test.
    if (*text == '\0' || std::strlen(text) > 5) return false;
    uint32_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        // "250" grows as 2, 25, 250.
        value = value * 10 + static_cast<uint32_t>(*c - '0');
    }
    // Just the upper bound is tested here; the caller compares the lower one.
    if (value > limit) return false;
    number = value;
    return true;
}

}  // namespace

const char kSimUsage[] =
    "usage: taverlin-sim --config FILE.ini [--pty | --device PATH] [--link PATH]\n"
    "                    [--loopback] [--replay FILE.log] [--delay MS] [--com N]\n"
    "                    [--interface NAME] [--pause MS] [--line-timing]\n"
    "                    [--bus-load N [--load-seconds S] [--load-mix]]\n"
    "                    [--usb-adapter [--usb-packet BYTES] [--usb-latency MS]]\n"
    "                    [--realtime] [--verbose]\n"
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
    "                     simulator is found under the same name; refused while\n"
    "                     another simulator holds it (PATH.lock)\n"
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
    "                     numbered frames per second: frame n has id 0x100 +\n"
    "                     37 n % 256, data bytes 0-3 hold n big-endian, byte i\n"
    "                     after them (n * 7 + i) % 256; 8 data bytes on a classic bus\n"
    "                     (CAN/type 0), 64 on a CAN FD bus. Above what the line\n"
    "                     carries the UART sends back to back and the frames that\n"
    "                     find the buffer full are dropped\n"
    "  --load-seconds S   end the bus load after S seconds\n"
    "  --load-mix         (CAN/type 1 only) the bus load mixes classic frames of\n"
    "                     DLC 4-8 and CAN FD frames of 8-64 bytes (DLC codes\n"
    "                     8-15), shape n % 13; extended id 0x1F000000 + n % 2^24\n"
    "                     when n % 3 is 1, else 0x100 + 37 n % 256; bytes 0-3 hold n\n"
    "                     big-endian, the rest a hash of n and their place.\n"
    "                     In FORWARD/mode 3 the classic frames go in 69-byte\n"
    "                     records, as every frame does on a CAN FD bus\n"
    "  --usb-adapter      (implies --line-timing) the host reads the line through\n"
    "                     a USB serial adapter, as an FTDI chip does it: the\n"
    "                     bytes that left the UART are held and written to the\n"
    "                     line in packets, one write each, a packet as soon as\n"
    "                     it is full, else when the latency timer expires; the\n"
    "                     timer restarts with every packet sent and keeps its\n"
    "                     beat while idle, so a byte on a quiet line waits up to\n"
    "                     one latency. Not modelled: the status bytes of each\n"
    "                     packet, the host's polling of the adapter, the event\n"
    "                     character, flow control, and the host-to-converter\n"
    "                     direction (the library's writes cross as without it)\n"
    "  --usb-packet BYTES (1-4096) the payload of a full packet (62, a full-speed\n"
    "                     FTDI chip's 64 less its 2 status bytes)\n"
    "  --usb-latency MS   (1-255) the adapter's latency timer (16, FTDI's default)\n"
    "  --realtime         run at a real-time priority (SCHED_FIFO), so that a busy\n"
    "                     machine does not hold the converter up; where the system\n"
    "                     refuses (it needs root), at the normal one, with a note\n"
    "  --verbose, -v      also print the line bytes of either direction\n"
    "  --help, -h         print this text\n"
    "With --line-timing, once a second, when the load is over and on exit,\n"
    "standard error gets the counts of bursts:\n"
    "  taverlin-sim: line: offered=N sent=N dropped=N waiting=N latest_us=N merged=N\n"
    "(bursts offered to the UART, dropped for a full buffer, sent whole, kept\n"
    "and waiting; the most microseconds a byte reached the line after its time;\n"
    "the library's writes that reached the converter before the burst ahead of\n"
    "them had ended at the frame gap, so that the converter took the two as one\n"
    "burst: in the modes a silence delimits, one frame).\n";

bool ParseSimOptions(int argc, const char* const* argv, SimOptions& options, std::string& error) {
    SimOptions parsed;
    bool pty = false;
    bool usb_set = false;  // --usb-packet or --usb-latency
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
        if (arg == "--realtime") {
            parsed.realtime = true;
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
        if (arg == "--load-mix") {
            parsed.load_mix = true;
            continue;
        }
        if (arg == "--usb-adapter") {
            parsed.usb_adapter = true;
            parsed.line_timing = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        if (arg != "--device" && arg != "--config" && arg != "--replay" && arg != "--interface" &&
            arg != "--link" && FindNumberOption(arg) == nullptr) {
            error = "unknown argument '" + arg + "'";
            return false;
        }
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            error = arg + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        if (arg == "--device") parsed.device = value;
        if (arg == "--link") parsed.link_path = value;
        if (arg == "--config") parsed.config_path = value;
        if (arg == "--replay") parsed.replay_path = value;
        if (arg == "--interface") parsed.interface_name = value;
        const NumberOption* option = FindNumberOption(arg);
        if (option == nullptr) continue;
        uint32_t number = 0;
        if (!ParseNumber(value, option->high, number) || number < option->low) {
            error = arg + " needs " + option->what + " " + std::to_string(option->low) + "-" +
                    std::to_string(option->high);
            return false;
        }
        if (arg == "--com") parsed.com = number;
        if (arg == "--pause") parsed.pause_ms = static_cast<int32_t>(number);
        if (arg == "--delay") parsed.delay_ms = number;
        if (arg == "--bus-load") {
            parsed.bus_load = number;
            parsed.line_timing = true;
        }
        if (arg == "--load-seconds") parsed.load_seconds = number;
        if (arg == "--usb-packet") parsed.usb.packet_bytes = number;
        if (arg == "--usb-latency") parsed.usb.latency_ms = number;
        usb_set = usb_set || arg == "--usb-packet" || arg == "--usb-latency";
    }
    if (!parsed.help) {
        if (pty && !parsed.device.empty()) {
            error = "--pty and --device exclude each other";
            return false;
        }
        if ((parsed.load_seconds != 0 || parsed.load_mix) && parsed.bus_load == 0) {
            error = std::string(parsed.load_mix ? "--load-mix" : "--load-seconds") + " needs --bus-load";
            return false;
        }
        if (usb_set && !parsed.usb_adapter) {
            error = "--usb-packet and --usb-latency need --usb-adapter";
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
