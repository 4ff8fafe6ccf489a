// taverlin-send: sends frames in cansend syntax through the converter, or
// replays a log on the interfaces its lines name.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_options.h"
#include "cli/frame_sender.h"
#include "cli/open_channel.h"
#include "cli/send_routes.h"
#include "cli/tool_console.h"
#include "common/can_text.h"
#include "common/release_version.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "taverlin-send: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (taverlin::tools::PrintVersionWhenAsked("taverlin-send", argc, argv)) return 0;
    using namespace taverlin::tools;
    SendOptions options;
    std::string error;
    if (!ParseSendOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "taverlin-send: %s\n%s", error.c_str(), kSendUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kSendUsage, stdout);
        return 0;
    }
    // The frames of the command line are checked before the port is opened,
    // so a typing error there sends nothing at all.
    std::vector<BusFrame> frames(options.frames.size());
    for (size_t i = 0; i < options.frames.size(); ++i) {
        std::string why;
        if (options.frames[i] != "-" && !ParseFrame(options.frames[i], frames[i], &why))
            return Fail("malformed frame '" + options.frames[i] + "': " + why);
    }
    std::vector<OpenedChannel> opened;
    if (!OpenChannels(options.interfaces, options.server, opened, error)) return Fail(error);
    const auto warn = [](const std::string& warning) {
        std::fprintf(stderr, "taverlin-send: warning: %s\n", warning.c_str());
    };
    std::vector<std::unique_ptr<FrameSender>> senders;
    std::vector<std::pair<std::string, FrameSender*>> by_name;
    for (size_t i = 0; i < opened.size(); ++i) {
        for (const std::string& warning : opened[i].warnings) warn(warning);
        senders.push_back(std::make_unique<FrameSender>(*opened[i].channel, opened[i].config,
                                                        ChannelName(options.interfaces[i], options.server),
                                                        options.keep_timing, warn));
        by_name.emplace_back(options.interfaces[i].name, senders.back().get());
    }
    SendRoutes routes(by_name, warn);
    FrameSender& first = *senders.front();
    const auto route = [&routes](const std::string& name) { return routes.For(name); };
    for (size_t i = 0; i < frames.size(); ++i) {
        const bool sent = options.frames[i] == "-" ? first.SendStream(std::cin, StdinIsTerminal(), error, route)
                                                   : first.Send(frames[i], options.frames[i], error);
        if (!sent) return Fail(error);
    }
    return 0;
}
