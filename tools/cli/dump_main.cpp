// taverlin-dump: prints what the converters (or a server's buses) deliver,
// as candump -L lines, and writes the same lines to a log file that
// can-utils reads; the work itself is RunDump's.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_options.h"
#include "cli/dump_run.h"
#include "cli/mqtt_channels.h"
#include "cli/open_channel.h"
#include "cli/tool_console.h"
#include "common/release_version.h"
#include "dump_view/decoded_frames.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "taverlin-dump: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (taverlin::tools::PrintVersionWhenAsked("taverlin-dump", argc, argv)) return 0;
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
    std::vector<taverlin::dbc::Database> databases;
    std::vector<std::string> warnings;
    if (!LoadDatabases(options.dbc_paths, databases, warnings, error)) return Fail(error);
    for (const std::string& warning : warnings) std::fprintf(stderr, "taverlin-dump: warning: %s\n", warning.c_str());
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
    std::vector<OpenedChannel> opened;
    if (!(options.mqtt.empty()
              ? OpenChannels(options.interfaces, options.server, opened, error)
              : OpenMqttChannels(options.mqtt, options.mqtt_auth_file, options.mqtt_buses, options.interfaces, opened,
                                 error)))
        return Fail(error);
    for (const OpenedChannel& channel : opened)
        for (const std::string& warning : channel.warnings)
            std::fprintf(stderr, "taverlin-dump: warning: %s\n", warning.c_str());
    // Before the line below, so that every frame sent after it is marked.
    for (OpenedChannel& channel : opened)
        if (options.mark_direction && !channel.channel->MarkSentFrames(error)) return Fail(error);

    WatchStopRequests();
    FlushStdoutByLine();
    // Scripts wait for this line before they make the converter send.
    std::fprintf(stderr, "taverlin-dump: listening on %s\n",
                 ChannelNames(options.interfaces, options.server).c_str());

    const std::string failure =
        RunDump(options, opened, log, DecodedFrames(std::move(databases), options.signals_only));
    if (!failure.empty()) return Fail(failure);
    return 0;
}
