// taverlin-send: sends frames in cansend syntax through the converter.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/can_channel.h"
#include "cli/cli_options.h"
#include "cli/frame_sender.h"
#include "common/can_text.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "taverlin-send: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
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
    CanChannel channel;
    if (!channel.Open(options.port, options.config_path, error, options.device)) return Fail(error);
    for (const std::string& warning : channel.config_warnings())
        std::fprintf(stderr, "taverlin-send: warning: %s\n", warning.c_str());
    const std::string port = options.device.empty() ? "COM" + std::to_string(options.port) : options.device;
    FrameSender sender(channel, port, options.keep_timing, [](const std::string& warning) {
        std::fprintf(stderr, "taverlin-send: warning: %s\n", warning.c_str());
    });
    for (size_t i = 0; i < frames.size(); ++i) {
        const bool sent = options.frames[i] == "-" ? sender.SendStream(std::cin, error)
                                                   : sender.Send(frames[i], options.frames[i], error);
        if (!sent) return Fail(error);
    }
    return 0;
}
