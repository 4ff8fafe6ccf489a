// taverlin-line-sender COM-INDEX INI-PATH batch|single: the Windows end of
// the check that one program's frames reach the converter apart. Opens the
// converter through TAVERLIN.dll, sends the frames of the configured mode
// as one batch or with a call for each, closes the port, which lets them
// leave the line, and prints
//   sent=N
// Exit status 0 when every frame was sent, 1 when not, 2 for bad arguments
// or a channel that does not open.
#include <cstdio>
#include <iostream>
#include <string>

#include "cli/port_name.h"
#include "paced_frames.h"

int main(int argc, char** argv) {
    using namespace taverlin::tools;
    uint32_t index = 0;
    std::string error;
    const std::string how = argc == 4 ? argv[3] : "";
    if ((how != "batch" && how != "single") || !ParsePortName(argv[1], index, &error)) {
        std::fprintf(stderr, "usage: taverlin-line-sender COM-INDEX INI-PATH batch|single %s\n", error.c_str());
        return 2;
    }
    size_t sent = 0;
    size_t count = 0;
    {
        CanChannel channel;
        if (!channel.Open(index, argv[2], error)) {
            std::fprintf(stderr, "taverlin-line-sender: %s\n", error.c_str());
            return 2;
        }
        const auto& config = channel.config();
        const std::vector<BusFrame> frames = PacedFrames(config.forward.mode, config.can.type != 0, kPacedFrames);
        count = frames.size();
        sent = SendPaced(channel, frames, how == "single");
    }
    std::cout << "sent=" << sent << std::endl;
    return sent == count ? 0 : 1;
}
