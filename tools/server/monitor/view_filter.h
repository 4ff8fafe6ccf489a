// What a page's views show: the frames of every bus or of one, that pass
// its identifier filter.
//   bus 1, "123:7FF" -> 123 of bus 1 passes; 123 of bus 0 and 456 of bus 1 do not
#pragma once

#include <cstddef>
#include <optional>

#include "common/bus_frame.h"
#include "dump_view/frame_filter.h"

namespace taverlin::server::monitor {

struct ViewFilter {
    tools::FrameFilter frames;
    std::optional<size_t> bus;  // none: every bus

    bool Passes(size_t frame_bus, const tools::BusFrame& frame) const {
        return (!bus || *bus == frame_bus) && frames.Passes(frame);
    }
};

}  // namespace taverlin::server::monitor
