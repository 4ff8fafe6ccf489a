// taverlin-send: sends frames in cansend syntax through the converter.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/open_channel.h"
#include "common/can_text.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "taverlin-send: %s\n", message.c_str());
    return 1;
}

struct Parsed {
    std::string text;
    taverlin::tools::BusFrame frame;
};

// Every frame is checked before the port is opened, so a typing error sends
// nothing at all.
bool ParseAll(const std::vector<std::string>& words, std::vector<Parsed>& frames, std::string& error) {
    for (const std::string& word : words) {
        std::vector<std::string> texts;
        if (word == "-") {
            for (std::string line; std::getline(std::cin, line);)
                if (line.find_first_not_of(" \t\r") != std::string::npos) texts.push_back(line);
        } else {
            texts.push_back(word);
        }
        for (const std::string& text : texts) {
            Parsed parsed{text, {}};
            std::string why;
            if (!taverlin::tools::ParseFrame(text, parsed.frame, &why)) {
                error = "malformed frame '" + text + "': " + why;
                return false;
            }
            frames.push_back(parsed);
        }
    }
    return true;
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
    std::vector<Parsed> frames;
    if (!ParseAll(options.frames, frames, error)) return Fail(error);
    const auto channel = OpenChannel(options.port, options.config_path, options.server, error);
    if (!channel) return Fail(error);
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!channel->Send(frames[i].frame))
            return Fail(ChannelName(options.port, options.server) + ": frame " + std::to_string(i + 1) + " '" +
                        frames[i].text + "' was not sent (" + std::to_string(i) + " sent); " +
                        channel->SendFailure());
    }
    return 0;
}
