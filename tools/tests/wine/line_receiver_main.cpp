// taverlin-line-receiver COM-INDEX INI-PATH uniform|mixed: the Windows end
// of the busy-line check. Opens the converter through TAVERLIN.dll, prints
// "started", takes the bus load (of the pattern named) until a line on
// standard input (or its end) says the load is over and half a second passes
// without a record, then prints what arrived and the library's counts:
//   received=N damaged=N out_of_order=N first_us=N last_us=N records=N given_up=N
// Exit status 0, or 2 for bad arguments or a channel that does not open.
#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "cli/port_name.h"
#include "load_receiver.h"

namespace {

constexpr int kLimitSeconds = 120;

// Raised by the thread that reads standard input; static, as that thread
// may still be waiting when the program ends.
std::atomic<bool> g_over{false};

}  // namespace

int main(int argc, char** argv) {
    using namespace taverlin::tools;
    uint32_t index = 0;
    std::string error;
    const std::string pattern = argc == 4 ? argv[3] : "";
    if (argc != 4 || !ParsePortName(argv[1], index, &error) || (pattern != "uniform" && pattern != "mixed")) {
        std::fprintf(stderr, "usage: taverlin-line-receiver COM-INDEX INI-PATH uniform|mixed %s\n", error.c_str());
        return 2;
    }
    CanChannel channel;
    if (!channel.Open(index, argv[2], error)) {
        std::fprintf(stderr, "taverlin-line-receiver: %s\n", error.c_str());
        return 2;
    }
    std::cout << "started" << std::endl;

    std::thread input([] {
        std::string line;
        std::getline(std::cin, line);
        g_over = true;
    });
    Received received;
    if (pattern == "mixed") received.tally.pattern = taverlin::sim::load::Pattern::kMixed;
    ReceiveLoad(channel, [] { return g_over.load(); }, kLimitSeconds, received);
    std::cout << "received=" << received.tally.received << " damaged=" << received.tally.damaged
              << " out_of_order=" << received.tally.out_of_order << " first_us=" << received.first_us
              << " last_us=" << received.last_us << " records=" << received.counters.records_decoded
              << " given_up=" << received.counters.bytes_given_up << std::endl;
    // The load is over once ReceiveLoad returns after it; a limit reached
    // first leaves the reader waiting, and the process ends with it.
    if (g_over)
        input.join();
    else
        input.detach();
    return 0;
}
