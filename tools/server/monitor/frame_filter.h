// The identifier filters of candump, for the monitor's views:
//   "123:7FF"   passes a standard frame whose identifier & 7FF == 123 & 7FF
//   "123~7FF"   passes every frame that "123:7FF" does not
//   "12345678:1FFFFFFF"  eight digits: extended frames only
//   "123:7FF,200:700"    several, separated by commas or spaces: a frame
//                        passes when any of them passes it
//   ""          no filter: every frame passes
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/bus_frame.h"

namespace taverlin::server::monitor {

class FrameFilter {
public:
    // False with a message in `error` for a malformed list; the filter is
    // then unchanged.
    bool Parse(std::string_view text, std::string& error);
    bool Passes(const tools::BusFrame& frame) const;
    // The list as parsed, in a canonical form ("123:7FF,1F000000~1FFFFFFF").
    std::string Text() const;

private:
    struct Rule {
        uint32_t id = 0;
        uint32_t mask = 0;
        bool extended = false;
        bool inverted = false;
    };
    std::vector<Rule> rules_;
};

}  // namespace taverlin::server::monitor
