/*
 * Compares frames by value; all 64 data bytes count, even those past len.
 */
#include "common/bus_frame.h"

#include <cstring>

namespace taverlin::tools {

bool operator==(const BusFrame& a, const BusFrame& b) {
    return a.id == b.id && a.len == b.len && a.len8_dlc == b.len8_dlc && a.flags == b.flags && a.fd == b.fd &&
           std::memcmp(a.data, b.data, sizeof(a.data)) == 0;
}

}  // namespace taverlin::tools
