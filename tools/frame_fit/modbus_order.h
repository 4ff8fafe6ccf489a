// Why the library refuses a Modbus segment for its place in a message: a
// middle or last segment needs a message begun by a first segment with the
// same identifier, and the next counter (header bits 0-4, modulo 32). The
// library only says no; this follows the segments it took and says why.
//   A1 with nothing begun        -> "a middle segment (header A1) with no message begun: ..."
//   80 on 0x05, then C2 on 0x05  -> "... counter 2 where 1 comes next ..."
//   80 on 0x05, then C1 on 0x06  -> "... of identifier 0x6, but the message begun is 0x5's"
// Classic and CAN FD segments make messages of their own, as in the library.
#pragma once

#include <cstdint>
#include <string>

#include "common/bus_frame.h"

namespace taverlin::tools {

class ModbusOrder {
public:
    // A frame the library took.
    void Took(const BusFrame& frame);
    // Why `frame` does not fit after the segments taken; empty when it does
    // or when it is no middle or last segment.
    std::string Misfit(const BusFrame& frame) const;

private:
    struct Begun {
        bool open = false;
        uint32_t id = 0;
        uint8_t counter = 0;
    };

    Begun classic_;
    Begun fd_;
};

}  // namespace taverlin::tools
