// Bus frames for the tables, written the way they read: Frame(0x123, {0x11,
// 0x22}) is 123#1122; Fd(...) is a CAN FD frame.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>

#include "common/bus_frame.h"
#include "common/can_text.h"

namespace taverlin::tools {

inline BusFrame Frame(uint32_t id, std::initializer_list<uint8_t> data, uint8_t len8_dlc = 0) {
    BusFrame frame;
    frame.id = id;
    frame.len = static_cast<uint8_t>(data.size());
    frame.len8_dlc = len8_dlc;
    std::copy(data.begin(), data.end(), frame.data);
    return frame;
}

inline BusFrame Remote(uint32_t id, uint8_t len) {
    BusFrame frame;
    frame.id = id | kIdRemote;
    frame.len = len;
    return frame;
}

// `len` 0 takes the number of data bytes; a larger one pads with zeros.
inline BusFrame Fd(uint32_t id, uint8_t flags, std::initializer_list<uint8_t> data, uint8_t len = 0) {
    BusFrame frame = Frame(id, data);
    frame.fd = true;
    frame.flags = flags;
    if (len > frame.len) frame.len = len;
    return frame;
}

// Row text for test names: quoted, line ends shown as \r and \n.
inline std::string Printable(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) out += *c == '\n' ? std::string("\\n") : *c == '\r' ? std::string("\\r") : std::string(1, *c);
    return out + '"';
}

// Test failures name frames in candump syntax.
inline void PrintTo(const BusFrame& frame, std::ostream* out) { *out << FormatFrame(frame); }

}  // namespace taverlin::tools
