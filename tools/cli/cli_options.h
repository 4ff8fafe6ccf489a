// The command lines of taverlin-dump and taverlin-send.
//
// taverlin-dump [-f FILE] [-n COUNT] [-T MS] [-i NAME] [-q] [-t a|d|z|A] [-x]
//               [--stats] [--dbc FILE]... [--signals-only] PORT[,FILTER]* CONFIG.ini
// taverlin-dump [...] --server HOST:PORT[/BUS][,FILTER]*
//   -f FILE   also write the frames to FILE as a candump -L log
//   -n COUNT  exit after COUNT frames
//   -T MS     exit when no frame has arrived for MS milliseconds
//   -i NAME   the interface column of the log (default: COM<n>, or BUS)
//   -q        print nothing on standard output
//   -t MODE   printed times as candump's -t: absolute, delta, zero, date
//   -x        RX or TX after the interface: TX for frames other clients sent
//   --stats   statistics on standard error every second
//   --dbc FILE  decoded signals after the frame (dump_view/decoded_frames.h)
//   --signals-only  only frames that a DBC file knows (a filter), as name and signals
//   FILTER    candump's ID:MASK, ID~MASK, j (see dump_view/frame_filter.h)
// taverlin-send [-r] PORT CONFIG.ini FRAME...
// taverlin-send [-r] --server HOST:PORT[/BUS] FRAME...
//   FRAME     cansend syntax (123#1122, 12345678#R, 123##1AABB); '-' reads
//             standard input as a stream of frames or candump -L lines
//   -r        keep the timing of the log lines
// PORT is the device index, 3 or COM3, or a device path (/dev/ttyUSB0).
// --server joins the bus (can0 unless named) that taverlin-server shares, in
// place of PORT and CONFIG.ini.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dump_view/frame_filter.h"
#include "dump_view/time_stamp.h"

namespace taverlin::tools {

struct DumpOptions {
    uint32_t port = 0;
    std::string device;  // a device path given as PORT, else empty
    std::string config_path;
    std::string server;  // HOST:PORT[/BUS]; empty: PORT and CONFIG.ini
    std::string log_path;
    uint32_t count = 0;       // 0: no limit
    int64_t idle_ms = -1;     // -1: no limit
    std::string interface_name;
    bool quiet = false;
    FrameFilter filter;                        // which frames are printed and logged
    StampMode stamps = StampMode::kAbsolute;  // of the printed lines; the log's are absolute
    bool mark_direction = false;               // -x
    bool stats = false;                        // --stats
    std::vector<std::string> dbc_paths;        // --dbc, in the order given
    bool signals_only = false;                 // --signals-only
    bool help = false;
};

struct SendOptions {
    uint32_t port = 0;
    std::string device;  // a device path given as PORT, else empty
    std::string config_path;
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
