// The command lines of taverlin-dump and taverlin-send.
//
// taverlin-dump [-f FILE] [-n COUNT] [-T MS] [-i NAME] [-q] [-t a|d|z|A] [-x]
//               [--stats] [--dbc FILE]... [--signals-only] [NAME=]PORT[,FILTER]* CONFIG.ini [...]
// taverlin-dump [...] --server HOST:PORT[/BUS][,FILTER]*
// taverlin-dump [...] --server HOST:PORT [NAME=]BUS[,FILTER]* [...] | any[,FILTER]*
//   -f FILE   also write the frames to FILE as a candump -L log
//   -n COUNT  exit after COUNT frames
//   -T MS     exit when no frame has arrived for MS milliseconds
//   -i NAME   the interface column of the log, for one interface
//             (default: NAME, else COM<n>, the device's file name, or BUS)
//   -q        print nothing on standard output
//   -t MODE   printed times as candump's -t: absolute, delta, zero, date
//   -x        RX or TX after the interface: TX for frames other clients sent
//   --stats   statistics on standard error every second
//   --dbc FILE  decoded signals after the frame (dump_view/decoded_frames.h)
//   --signals-only  only frames that a DBC file knows (a filter), as name and signals
//   FILTER    candump's ID:MASK, ID~MASK, j (see dump_view/frame_filter.h),
//             for the interface it follows
// taverlin-dump [...] --mqtt mqtt://HOST:PORT[/PREFIX/BUS][,FILTER]* [--mqtt-auth-file F]
//   --mqtt    the buses servers publish to a broker (cli/mqtt_channels.h)
// taverlin-send [-r] [NAME=]PORT CONFIG.ini [...] FRAME...
// taverlin-send [-r] --server HOST:PORT[/BUS] FRAME...
// taverlin-send [-r] --server HOST:PORT [NAME=]BUS [...] | any FRAME...
//   FRAME     cansend syntax (123#1122, 12345678#R, 123##1AABB); '-' reads
//             standard input as a stream of frames or candump -L lines
//   -r        keep the timing of the log lines
// PORT is the device index, 3 or COM3, or a device path (/dev/ttyUSB0).
// --server joins the buses (can0 unless named) that taverlin-server shares,
// in place of PORT and CONFIG.ini; "any" is every bus it offers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/interface_option.h"
#include "dump_view/time_stamp.h"

namespace taverlin::tools {

struct DumpOptions {
    std::vector<InterfaceOption> interfaces;  // in the order given, each with its filters
    std::string server;  // HOST:PORT[/BUS]; empty: PORT and CONFIG.ini
    std::string mqtt;    // the broker's URL; the buses are found at the start
    std::string mqtt_auth_file;
    InterfaceOption mqtt_buses;  // the filters for every bus of --mqtt
    std::string log_path;
    uint32_t count = 0;       // 0: no limit
    int64_t idle_ms = -1;     // -1: no limit
    bool quiet = false;
    StampMode stamps = StampMode::kAbsolute;  // of the printed lines; the log's are absolute
    bool mark_direction = false;               // -x
    bool stats = false;                        // --stats
    std::vector<std::string> dbc_paths;        // --dbc, in the order given
    bool signals_only = false;                 // --signals-only
    bool help = false;
};

struct SendOptions {
    std::vector<InterfaceOption> interfaces;  // the first takes frames that name none
    std::string server;  // HOST:PORT[/BUS]; empty: PORT and CONFIG.ini
    std::vector<std::string> frames;  // as typed; "-" for standard input
    bool keep_timing = false;         // -r: wait between log lines as stamped
    bool help = false;
};

// False with a message in `error` for a malformed command line.
bool ParseDumpOptions(int argc, const char* const* argv, DumpOptions& options, std::string& error);
bool ParseSendOptions(int argc, const char* const* argv, SendOptions& options, std::string& error);

extern const char kDumpUsage[];
extern const char kSendUsage[];

}  // namespace taverlin::tools
