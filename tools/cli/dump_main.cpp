// taverlin-dump: prints what the converter delivers, as candump -L lines,
// and writes the same lines to a log file that can-utils reads.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/open_channel.h"
#include "cli/tool_console.h"
#include "common/can_text.h"
#include "common/wall_clock.h"

namespace {

constexpr uint32_t kSliceMs = 100;  // how often a signal is noticed

int Fail(const std::string& message) {
    std::fprintf(stderr, "taverlin-dump: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace taverlin::tools;
    DumpOptions options;
    std::string error;
    if (!ParseDumpOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "taverlin-dump: %s\n%s", error.c_str(), kDumpUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kDumpUsage, stdout);
        return 0;
    }
    std::ofstream log;
    if (!options.log_path.empty()) {
        // An earlier recording is worth more than a typing habit.
        if (std::ifstream(options.log_path).peek() != std::ifstream::traits_type::eof())
            return Fail("log file '" + options.log_path +
                        "' exists and is not empty: it is not overwritten; give another name or remove it first");
        // LF line ends on every system, as can-utils writes and reads them.
        log.open(options.log_path, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!log) return Fail("cannot write log file '" + options.log_path + "'");
    }
    OpenedChannel opened;
    if (!OpenChannel(options.port, options.device, options.config_path, options.server, opened, error))
        return Fail(error);
    for (const std::string& warning : opened.warnings)
        std::fprintf(stderr, "taverlin-dump: warning: %s\n", warning.c_str());
    FrameChannel& channel = *opened.channel;

    WatchStopRequests();
    FlushStdoutByLine();
    // Scripts wait for this line before they make the converter send.
    std::fprintf(stderr, "taverlin-dump: listening on %s\n",
                 ChannelName(options.port, options.device, options.server).c_str());

    uint32_t seen = 0;
    int64_t last_frame = MonotonicMicros();
    std::vector<ReceivedFrame> frames;
    while (!StopRequested()) {
        frames.clear();
        channel.Receive(kSliceMs, frames);
        for (const ReceivedFrame& received : frames) {
            const std::string line = FormatLogLine(received.micros, options.interface_name, received.frame);
            if (!options.quiet) std::printf("%s\n", line.c_str());
            if (log.is_open()) log << line << '\n';
            if (options.count != 0 && ++seen == options.count) break;
        }
        if (log.is_open()) log.flush();
        if (!frames.empty()) last_frame = MonotonicMicros();
        if (options.count != 0 && seen == options.count) break;
        if (options.idle_ms >= 0 && MonotonicMicros() - last_frame >= options.idle_ms * 1000) break;
        if (frames.empty()) {
            const std::string gone = channel.GoneReason();
            if (!gone.empty()) return Fail(gone);
        }
    }
    if (log.is_open() && !log) return Fail("writing log file '" + options.log_path + "' failed");
    return 0;
}
