// One frame as the monitor sees it: received from its bus (no source) or
// taken by the library from a client, which the source names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/bus_frame.h"

namespace taverlin::server::monitor {

struct MonitoredFrame {
    uint64_t micros = 0;  // the library's clock, microseconds since the Unix epoch
    tools::BusFrame frame;
    std::string source;   // empty: received from the bus
    size_t bus = 0;       // the index of the bus among those the monitor watches
    // Since the previous frame of the same bus, identifier and source, as the
    // fixed view's table saw it: none for the first.
    std::optional<uint64_t> gap_micros;
};

}  // namespace taverlin::server::monitor
