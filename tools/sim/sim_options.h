// The command line of taverlin-sim.
//   --config FILE.ini      the converter's settings, as the library reads them (required)
//   --pty                  play the converter on a fresh pseudo-terminal (the default)
//   --device PATH          ... or on an existing serial device
//   --link PATH            a symbolic link to the pseudo-terminal, removed on exit;
//                          refused while another simulator holds it
//   --loopback             send every frame the converter builds from the line back to it
//   --replay FILE.log      send the frames of a candump -L log, in their timing
//   --delay MS             begin the replay and the bus load MS milliseconds after
//                          the start (0)
//   --com N                the index in the printed TAVERLIN_COM<N> line (3)
//   --interface NAME       the interface column of the printed log (sim0)
//   --pause MS             silence between two bursts to the line (default:
//                          3 UART frame gaps + 5 ms)
//   --line-timing          bytes cross the line at the character time of the UART
//                          section both ways, the converter's through its small
//                          buffer, as on a real line
//   --bus-load N           offer N numbered frames per second from the bus (implies
//                          --line-timing); frames the line cannot carry are dropped
//                          and counted
//   --load-seconds S       end the bus load after S seconds (default: never)
//   --load-mix             on a CAN FD bus, a mix of classic and CAN FD frames
//                          of varied lengths and identifiers
//   --usb-adapter          the host reads the line through a USB serial adapter
//                          that sends what it holds in packets (implies
//                          --line-timing)
//   --usb-packet BYTES     ... the payload of a full packet (62)
//   --usb-latency MS       ... its latency timer (16)
//   --realtime             run at a real-time priority where the system allows
//                          it (root), else at the normal one with a note
//   --verbose              also print the line bytes of either direction on stderr
//   --help
// Frames typed on standard input in cansend syntax go to the line as well.
#pragma once

#include <cstdint>
#include <string>

#include "sim/adapter_model/usb_adapter.h"

namespace taverlin::sim {

struct SimOptions {
    std::string device;  // empty: a pseudo-terminal
    std::string link_path;  // empty: no link
    std::string config_path;
    bool loopback = false;
    std::string replay_path;
    uint32_t delay_ms = 0;
    std::string interface_name = "sim0";
    uint32_t com = 3;
    int32_t pause_ms = -1;  // -1: derived from the UART frame gap
    bool line_timing = false;
    uint32_t bus_load = 0;      // frames per second, 0: none
    uint32_t load_seconds = 0;  // 0: until the program ends
    bool load_mix = false;
    bool usb_adapter = false;
    AdapterSettings usb;
    bool realtime = false;
    bool verbose = false;
    bool help = false;
};

// False with a message in `error` for an unknown or incomplete argument.
bool ParseSimOptions(int argc, const char* const* argv, SimOptions& options, std::string& error);

extern const char kSimUsage[];

}  // namespace taverlin::sim
