/*
 * Feeds classic CAN and CAN FD transmit records to the Modbus encoder and checks its verdict, the
 * bytes written and the segments still held after each one. The first data byte is a header: with
 * bit 7 clear the rest is a whole message, otherwise bits 5 and 6 mark a first, middle or last
 * segment and bits 0 to 4 hold a counter. A written message is the low byte of the id, the payload
 * and a CRC. The steps of a table row share one segment list, so their order matters. The last
 * test drives the encoder directly to reach the Modbus size limit.
 */
#include "transmit/modbus_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/received_frames.h"
#include "support/transmit_records.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::ClassicRecord;
using test::FdRecord;
using test::Hex;
using test::Join;
using test::Sequence;
using test::WithCrc;

// Bit 31 counts when a segment is matched to the pending list, but not in the address: 0x801ABC01
// is sent to address 01, yet 0x80000005 does not continue a list begun with id 0x05.
constexpr uint32_t kExtended = 0x80000000u;

// One record handed to the encoder, and what must come of it.
template <typename Record>
struct Step {
    Record record;
    // The encoder's return value; true with no bytes written means the segment was stored.
    bool accepted;
    Bytes bytes;          // written for it (empty: kept as a segment, or rejected)
    size_t pending;       // segments in the list afterwards
};

template <typename Record>
struct Scenario {
    const char* name;
    std::vector<Step<Record>> steps;
};

using ClassicStep = Step<TransmitRecord>;
using FdStep = Step<FdTransmitRecord>;

// A classic segment of message id 0x05: header, then its payload.
TransmitRecord Seg(uint8_t header, const Bytes& payload, uint32_t id = 0x05) {
    // The header counts towards the dlc, so three payload bytes give dlc 4.
    const Bytes data = Join({Bytes{header}, payload});
    return ClassicRecord(id, static_cast<uint8_t>(data.size()), data);
}

template <typename Record, typename Encode>
void RunScenarios(const std::vector<Scenario<Record>>& scenarios, Encode encode) {
    for (const Scenario<Record>& scenario : scenarios) {
        // A new list for each scenario keeps segments left pending by one row out of the next.
        SegmentList<Record> segments;
        for (size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step<Record>& step = scenario.steps[i];
            SCOPED_TRACE(std::string(scenario.name) + ", step " + std::to_string(i + 1));
            Bytes out;
            EXPECT_EQ(encode(step.record, segments, out), step.accepted);
            EXPECT_EQ(out, step.bytes);
            EXPECT_EQ(segments.size(), step.pending);
        }
    }
}

TEST(ModbusEncoderTest, ClassicMessages) {
    const TransmitRecord first = Seg(0x80, Hex("10 00 01 00 02 04 00"));
    const TransmitRecord last = Seg(0xC1, Hex("0A 01 02"));
    // The CRC is spelled out as 87 00, so rows using this message do not lean on the WithCrc
    // helper. The payload is the seven bytes of the first segment, then the three of the last.
    const Bytes message = Hex("05 10 00 01 00 02 04 00 0A 01 02 87 00");
    const Bytes seven = Hex("10 00 01 00 02 04 00");
    // A segment must carry the id of the list and the next counter modulo 32: after 0x9E (30) and
    // 0xBF (31), 0xA1 (1) is refused and 0xA0 (0) accepted. A refusal leaves the list as it was,
    // so the right segment can still follow. A first segment drops what was pending and may start
    // at any counter, while a whole message goes out without touching the list. A dlc above 8
    // counts as the 8 bytes a classic record holds, header included, which leaves 7 of payload.
    const std::vector<Scenario<TransmitRecord>> scenarios = {
        {"read request in one frame", {{ClassicRecord(0x01, 6, Hex("00 03 00 00 00 01")), true,
                                        Hex("01 03 00 00 00 01 84 0A"), 0}}},
        {"whole message ignores header bits 0-6", {{Seg(0x7F, Hex("03 00 00 00 01"), 0x01), true,
                                                    Hex("01 03 00 00 00 01 84 0A"), 0}}},
        {"whole message of dlc 3 is the shortest", {{Seg(0x00, Hex("07 08")), true, WithCrc(Hex("05 07 08")), 0}}},
        {"whole message of dlc 2 is rejected", {{Seg(0x00, Hex("07")), false, {}, 0}}},
        {"whole message of dlc 0 is rejected", {{ClassicRecord(0x05, 0, Hex("00 07 08")), false, {}, 0}}},
        {"whole message of dlc 12 sends the 7 bytes held",
         {{ClassicRecord(0x05, 12, Join({Hex("00"), Sequence(1, 7)})), true,
           WithCrc(Join({Hex("05"), Sequence(1, 7)})), 0}}},
        {"address is the low byte of any id",
         {{Seg(0x00, Hex("03 00 00 00 01"), kExtended | 0x1ABC01), true, Hex("01 03 00 00 00 01 84 0A"), 0}}},
        {"first then last", {{first, true, {}, 1}, {last, true, message, 0}}},
        {"first, middle, last",
         {{Seg(0x80, Hex("01 02")), true, {}, 1},
          {Seg(0xA1, Hex("03")), true, {}, 2},
          {Seg(0xC2, Hex("04 05")), true, WithCrc(Hex("05 01 02 03 04 05")), 0}}},
        {"counter skipped, then the right one",
         {{first, true, {}, 1},
          {Seg(0xC3, Hex("0A 01 02")), false, {}, 1},
          {Seg(0xA1, Hex("0B")), true, {}, 2},
          {Seg(0xC2, Hex("0C")), true, WithCrc(Join({Hex("05"), seven, Hex("0B 0C")})), 0}}},
        {"counter repeated", {{first, true, {}, 1}, {Seg(0xA0, Hex("0B")), false, {}, 1}}},
        {"id differs in bit 31 only",
         {{first, true, {}, 1}, {Seg(0xA1, Hex("0B"), kExtended | 0x05), false, {}, 1}, {last, true, message, 0}}},
        {"id differs in its identifier", {{first, true, {}, 1}, {Seg(0xC1, Hex("0B"), 0x06), false, {}, 1}}},
        {"middle while the list is empty", {{Seg(0xA1, Hex("0B")), false, {}, 0}}},
        {"last while the list is empty", {{Seg(0xC0, Hex("0B")), false, {}, 0}}},
        {"invalid segment type", {{Seg(0xE0, Hex("01 02 03")), false, {}, 0}}},
        {"invalid segment type keeps the pending list",
         {{first, true, {}, 1}, {Seg(0xE1, Hex("0B")), false, {}, 1}, {Seg(0xFF, Hex("0B")), false, {}, 1},
          {last, true, message, 0}}},
        {"counter wraps from 31 to 0",
         {{Seg(0x9E, Hex("01")), true, {}, 1},
          {Seg(0xBF, Hex("02")), true, {}, 2},
          {Seg(0xA1, Hex("03")), false, {}, 2},
          {Seg(0xA0, Hex("03")), true, {}, 3},
          {Seg(0xC1, Hex("04")), true, WithCrc(Hex("05 01 02 03 04")), 0}}},
        {"whole message between segments",
         {{first, true, {}, 1},
          {Seg(0x00, Hex("03 00 00 00 01"), 0x01), true, Hex("01 03 00 00 00 01 84 0A"), 1},
          {last, true, message, 0}}},
        {"a last segment after a sent message is refused",
         {{first, true, {}, 1}, {last, true, message, 0}, {Seg(0xC2, Hex("0D 0E")), false, {}, 0}}},
        {"a middle segment after a sent message is refused",
         {{first, true, {}, 1}, {last, true, message, 0}, {Seg(0xA2, Hex("0D")), false, {}, 0}}},
        {"first segment restarts the list whatever its counter",
         {{first, true, {}, 1},
          {Seg(0xA1, Hex("0B")), true, {}, 2},
          {Seg(0x91, Hex("21 22"), 0x07), true, {}, 1},
          {Seg(0xC1, Hex("0B")), false, {}, 1},
          {Seg(0xD2, Hex("23"), 0x07), true, WithCrc(Hex("07 21 22 23")), 0}}},
        {"segments of dlc 0 and 1 carry no payload",
         {{ClassicRecord(0x05, 0, Hex("80 AA")), true, {}, 1},
          {ClassicRecord(0x05, 1, Hex("A1 AA")), true, {}, 2},
          {Seg(0xA2, Hex("01 02")), true, {}, 3},
          {ClassicRecord(0x05, 1, Hex("C3 AA")), true, WithCrc(Hex("05 01 02")), 0}}},
        {"segment of dlc 12 carries the 7 bytes held",
         {{ClassicRecord(0x05, 12, Join({Hex("80"), Sequence(1, 7)})), true, {}, 1},
          {ClassicRecord(0x05, 15, Join({Hex("C1"), Sequence(8, 7)})), true,
           WithCrc(Join({Hex("05"), Sequence(1, 14)})), 0}}},
    };
    RunScenarios(scenarios, [](const TransmitRecord& record, SegmentList<TransmitRecord>& segments, Bytes& out) {
        return EncodeModbus(record, segments, out);
    });
}

// The len is given apart from the payload and includes the header, so a row can ask for more bytes
// than it fills in.
FdTransmitRecord FdSeg(uint8_t header, uint8_t len, const Bytes& payload, uint32_t id = 0x05) {
    return FdRecord(id, len, 0, Join({Bytes{header}, payload}));
}

TEST(ModbusEncoderTest, FdMessages) {
    // Len 10 counts as 12 data bytes: less the header that is 11 of payload, so the 9 given are
    // followed by two unfilled slots. Len 13 also counts as 12, which is why the last segment
    // below adds 11 bytes to the 63 before it.
    const Bytes unused(2, test::kUnusedSlot);
    const std::vector<Scenario<FdTransmitRecord>> scenarios = {
        {"read request in one frame",
         {{FdSeg(0x00, 6, Hex("03 00 00 00 01"), 0x01), true, Hex("01 03 00 00 00 01 84 0A"), 0}}},
        {"len 10 sends data bytes 1 to 11",
         {{FdSeg(0x00, 10, Sequence(1, 9)), true, WithCrc(Join({Hex("05"), Sequence(1, 9), unused})), 0}}},
        {"len 64 sends 63 payload bytes",
         {{FdSeg(0x00, 64, Sequence(1, 63)), true, WithCrc(Join({Hex("05"), Sequence(1, 63)})), 0}}},
        {"len 2 is rejected", {{FdSeg(0x00, 2, Hex("01")), false, {}, 0}}},
        {"first then last",
         {{FdSeg(0x80, 64, Sequence(1, 63)), true, {}, 1},
          {FdSeg(0xC1, 13, Sequence(64, 11)), true, WithCrc(Join({Hex("05"), Sequence(1, 74)})), 0}}},
        {"counter check", {{FdSeg(0x80, 8, Sequence(1, 7)), true, {}, 1}, {FdSeg(0xA2, 8, Sequence(8, 7)), false, {}, 1}}},
        {"id check",
         {{FdSeg(0x80, 8, Sequence(1, 7)), true, {}, 1},
          {FdSeg(0xC1, 8, Sequence(8, 7), kExtended | 0x05), false, {}, 1},
          {FdSeg(0xC1, 8, Sequence(8, 7)), true, WithCrc(Join({Hex("05"), Sequence(1, 14)})), 0}}},
        {"invalid segment type", {{FdSeg(0xF5, 8, Sequence(1, 7)), false, {}, 0}}},
    };
    RunScenarios(scenarios, [](const FdTransmitRecord& record, SegmentList<FdTransmitRecord>& segments, Bytes& out) {
        return EncodeModbusFd(record, segments, out);
    });
}

// A Modbus RTU message is at most 256 bytes: address, 253 payload bytes,
// CRC. The segment that would make it longer is refused, the list as it was.
TEST(ModbusEncoderTest, AMessageLongerThanModbusAllowsIsRefused) {
    constexpr size_t kFullSegments = 36;  // 36 x 7 = 252 payload bytes
    SegmentList<TransmitRecord> segments;
    Bytes out;
    Bytes payload;
    for (size_t i = 0; i < kFullSegments; ++i) {
        // The counter wraps within its five bits: i = 31 gives 0xBF, i = 32 gives 0xA0.
        const uint8_t header = static_cast<uint8_t>((i == 0 ? 0x80 : 0xA0) | (i & 0x1F));
        const Bytes seven = Sequence(static_cast<uint8_t>(7 * i), 7);
        // Dlc 8 is the header and seven payload bytes. A failure ends the test here, since the
        // sums below need all 36 segments held.
        ASSERT_TRUE(EncodeModbus(ClassicRecord(0x42, 8, Join({Bytes{header}, seven})), segments, out));
        payload = Join({payload, seven});
    }
    // The counter due next: the last stored segment had 35 & 31 = 3, so this is 4.
    const uint8_t counter = kFullSegments & 0x1F;
    // Id and counter fit the pending list, which leaves the length as the only ground for refusal.
    const auto segment = [&](uint8_t type, size_t bytes) {
        return ClassicRecord(0x42, static_cast<uint8_t>(1 + bytes),
                             Join({Bytes{static_cast<uint8_t>(type | counter)}, Bytes(bytes, 0xEE)}));
    };
    // Address 1, payload 252 + 2 and CRC 2 make 257 bytes, one too many. A middle segment is
    // refused as it arrives, not only when a last one closes the message.
    EXPECT_FALSE(EncodeModbus(segment(0xA0, 2), segments, out));
    EXPECT_FALSE(EncodeModbus(segment(0xC0, 2), segments, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(segments.size(), kFullSegments);
    // Counter 4 is still the one due because the refused segments were not stored. One more byte
    // makes 253 of payload and 256 in all.
    ASSERT_TRUE(EncodeModbus(segment(0xC0, 1), segments, out));
    EXPECT_EQ(out, WithCrc(Join({Hex("42"), payload, Hex("EE")})));
    EXPECT_EQ(out.size(), 256u);
}

}  // namespace
}  // namespace taverlin
