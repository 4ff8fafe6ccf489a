// The monitor alone over buses that no converter serves, for the page's
// tests in a browser with more buses than a test rig can start:
//   taverlin-monitor-rig can0 can1
// prints "monitor on URL" on standard error once it serves, and reads
// lines on standard input, each what one bus's hub would have told it:
//   "can1 123#1122"                 a frame received on can1, stamped now
//   "gone can1 the port went away"  can1's converter went away
//   "back can1"                     its port is open again
// Each frame a page submits is written on standard output as "can1 123#1122".
// It stops at the end of its input.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "common/can_text.h"
#include "common/wall_clock.h"
#include "fake_hub_door.h"
#include "server/monitor/monitor_engine.h"

namespace {

using taverlin::ConverterConfig;
using taverlin::server::ServedBus;
using namespace taverlin::server::monitor;

// The index of `name` among the buses, or their count when it is none.
size_t BusIndex(const std::vector<ServedBus>& buses, const std::string& name) {
    size_t i = 0;
    while (i < buses.size() && buses[i].name != name) ++i;
    return i;
}

void Feed(MonitorEngine& engine, const std::vector<ServedBus>& buses, const std::string& line) {
    const size_t space = line.find(' ');
    const std::string first = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (first == "gone" || first == "back") {
        const size_t bus = BusIndex(buses, rest.substr(0, rest.find(' ')));
        const size_t why = rest.find(' ');
        if (bus == buses.size()) return;
        if (first == "gone")
            engine.observer(bus).OnGone(why == std::string::npos ? std::string() : rest.substr(why + 1));
        else
            engine.observer(bus).OnBack();
        return;
    }
    const size_t bus = BusIndex(buses, first);
    taverlin::tools::ReceivedFrame frame;
    if (bus == buses.size() || !taverlin::tools::ParseFrame(rest, frame.frame, nullptr)) {
        std::cerr << "taverlin-monitor-rig: not understood: " << line << std::endl;
        return;
    }
    frame.micros = taverlin::tools::WallClockMicros();
    engine.observer(bus).OnReceived({frame});
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<ServedBus> buses;
    std::vector<ConverterConfig> configs;
    for (int i = 1; i < argc; ++i) {
        buses.push_back({argv[i], "SIM" + std::to_string(i), nullptr, nullptr});
        configs.emplace_back();
        configs.back().uart.baud = 115200;
    }
    std::mutex output;
    FakeHubDoor door(buses, configs,
                     [&output, &buses](size_t bus, const taverlin::tools::BusFrame& frame,
                                       const std::shared_ptr<taverlin::server::FrameSource>&) {
                         std::lock_guard<std::mutex> lock(output);
                         std::cout << buses[bus].name << ' ' << taverlin::tools::FormatFrame(frame) << std::endl;
                     });
    const std::unique_ptr<MonitorEngine> engine = MakeMonitorEngine(door);
    MonitorSettings settings;
    std::string error;
    if (buses.empty() || !engine->Start(settings, error)) {
        std::cerr << "taverlin-monitor-rig: " << (buses.empty() ? "name the buses" : error) << std::endl;
        return 2;
    }
    std::cerr << "monitor on " << engine->url() << std::endl;
    for (std::string line; std::getline(std::cin, line);) Feed(*engine, buses, line);
    engine->Stop();
    return 0;
}
