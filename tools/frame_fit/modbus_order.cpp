#include "frame_fit/modbus_order.h"

#include <cstdio>

namespace taverlin::tools {
namespace {

enum class Segment { kNone, kFirst, kMiddle, kLast, kRejected };

Segment KindOf(const BusFrame& frame) {
    if (frame.len == 0 || (frame.data[0] & 0x80) == 0) return Segment::kNone;
    switch ((frame.data[0] >> 5) & 0x3) {
        case 0: return Segment::kFirst;
        case 1: return Segment::kMiddle;
        case 2: return Segment::kLast;
        default: return Segment::kRejected;
    }
}

uint8_t CounterOf(const BusFrame& frame) { return frame.data[0] & 0x1F; }

}  // namespace

void ModbusOrder::Took(const BusFrame& frame) {
    Begun& begun = frame.fd ? fd_ : classic_;
    switch (KindOf(frame)) {
        case Segment::kFirst: begun = {true, frame.id, CounterOf(frame)}; break;
        case Segment::kMiddle: begun.counter = CounterOf(frame); break;
        case Segment::kLast: begun = {}; break;
        default: break;
    }
}

std::string ModbusOrder::Misfit(const BusFrame& frame) const {
    const Segment kind = KindOf(frame);
    if (kind != Segment::kMiddle && kind != Segment::kLast) return "";
    const Begun& begun = frame.fd ? fd_ : classic_;
    char text[200];
    const char* name = kind == Segment::kMiddle ? "a middle" : "a last";
    const unsigned header = frame.data[0];
    if (!begun.open) {
        std::snprintf(text, sizeof(text),
                      "%s segment (header %02X) with no message begun: a first segment (header 80-9F) comes before it",
                      name, header);
    } else if (frame.id != begun.id) {
        std::snprintf(text, sizeof(text), "%s segment (header %02X) of identifier 0x%X, but the message begun is 0x%X's",
                      name, header, static_cast<unsigned>(frame.id & kExtendedIdMask),
                      static_cast<unsigned>(begun.id & kExtendedIdMask));
    } else if (CounterOf(frame) != ((begun.counter + 1) & 0x1F)) {
        std::snprintf(text, sizeof(text), "%s segment (header %02X) out of order: counter %u where %u comes next", name,
                      header, CounterOf(frame) + 0u, (begun.counter + 1u) & 0x1Fu);
    } else {
        return "";
    }
    return text;
}

}  // namespace taverlin::tools
