// candump's identifier filters, applied by taverlin-dump to what it prints.
// A frame's identifier word is compared as SocketCAN compares it: the
// identifier with bit 31 set for an extended frame and bit 30 for a remote
// one (CAN_EFF_FLAG, CAN_RTR_FLAG).
//   "123:7FF"          passes 0x123, and an extended 0x...123 too: the mask
//                      does not look at bit 31
//   "123:C00007FF"     passes a standard data frame 0x123 only
//   "00000123:1FFFFFFF" 8 digits set bit 31 in the identifier; the mask still
//                      decides whether it counts
//   "400~7F0"          passes everything outside 0x400-0x40F
//   "100:700,200:700"  passes 0x1xx and 0x2xx: a frame passes when any filter does
//   "100~700,200~700,j" joined: a frame passes when every filter does (outside both)
//   ""                 passes everything, as candump's default 0:0 does
// Rejected: other than 1-8 hex digits on either side, an error-frame filter
// (#MASK: the converter delivers no error frames), anything else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bus_frame.h"

namespace taverlin::tools {

struct IdFilter {
    uint32_t id = 0;
    uint32_t mask = 0;
    bool inverted = false;  // id~mask: passes when the masked words differ
};

class FrameFilter {
public:
    // Adds the comma-separated filters of `list` (none when it is empty) to
    // those already given.
    // False with a message in `error` naming the filter at fault.
    bool Add(std::string_view list, std::string& error);

    bool Passes(const BusFrame& frame) const;
    bool empty() const { return filters_.empty(); }
    // The filters in one written form, as Add takes them back:
    // " 7ff:7f0" and "1abcdef0~1FFFFFFF" -> "7FF:7F0,1ABCDEF0~1FFFFFFF".
    std::string Text() const;

private:
    std::vector<IdFilter> filters_;
    bool joined_ = false;
};

}  // namespace taverlin::tools
