/*
 * Checks the converter's translation in both directions against exact bytes and frames. Tables of
 * rows go through FromLine, which turns serial bytes into bus frames, and ToLine, which turns a
 * frame into serial bytes; Config makes the configuration for both from a row's Settings. FromLine
 * gets its whole input in one call, whereas ToLine gets frames one by one together with a
 * ModbusAssembly that lives as long as the row, so there the order of frames matters. Rows are
 * grouped by mode, and separate tests cover how long Modbus messages are cut and numbered.
 */
#include "sim/converter_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_config.h"
#include "test_frames.h"
#include "frame/modbus_crc.h"

namespace taverlin::sim {
namespace {

using tools::Fd;
using tools::Frame;
using tools::kIdExtended;
using tools::Remote;

// Starts at 1 by default, so that data can be told from zero padding, and a lost or swapped byte
// shows. Counting(6, 65) gives 65 to 70, the tail of Counting(70) after its first 64 bytes.
std::vector<uint8_t> Counting(size_t count, uint8_t first = 1) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// Takes the first part by value, so a shared constant such as kRecord123 can be passed without
// being changed.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The message with its checksum, by the library's own CRC function.
std::vector<uint8_t> Sealed(std::vector<uint8_t> message) {
    // The checksum goes out low byte first, as Modbus RTU has it: 01 03 00 00 00 01 is followed by
    // 84 0A, for the value 0x0A84.
    AppendCrc(message, ModbusCrc16(message.data(), static_cast<uint16_t>(message.size())));
    return message;
}

// Raises len when the data reach past it but does not lower it: a frame with a len of 12 that gets
// 10 bytes stays at 12, and its last two bytes remain as they were. This is how the padded frames
// are described. The caller keeps at + data.size() within frame.data.
BusFrame WithData(BusFrame frame, const std::vector<uint8_t>& data, size_t at = 0) {
    for (size_t i = 0; i < data.size(); ++i) frame.data[at + i] = data[i];
    if (at + data.size() > frame.len) frame.len = static_cast<uint8_t>(at + data.size());
    return frame;
}

// ---- line -> bus ----

struct FromLineRow {
    const char* name;
    // Rows name only the settings they change; the rest keep the defaults of Settings, under which
    // the rows here expect the ID 0x123.
    Settings settings;
    std::vector<uint8_t> line;
    // An empty list means that the input is dropped without a frame.
    std::vector<BusFrame> frames;
};

void PrintTo(const FromLineRow& row, std::ostream* out) { *out << row.name; }

// Instantiated once per mode below; the prefix of each instantiation keeps the test names apart.
class FromLineTable : public testing::TestWithParam<FromLineRow> {};

TEST_P(FromLineTable, Frames) {
    const FromLineRow& row = GetParam();
    EXPECT_EQ(FromLine(row.line.data(), row.line.size(), Config(row.settings)), row.frames);
}

// A classic record of 13 bytes: the information byte, here just the length 3, then the ID in four
// bytes with the highest first, then eight data bytes filled up with zeros. Both directions use
// it, so reading and writing are held to the same layout.
const std::vector<uint8_t> kRecord123 = {0x03, 0x00, 0x00, 0x01, 0x23, 0x11, 0x22, 0x33, 0, 0, 0, 0, 0};

// Classic frames take 8 bytes, so 10 bytes become 8 and 2. CAN FD has no length of 10, so the same
// input goes out as one frame of 12 with two bytes of padding. 70 bytes become 64 and 6, and 6 is
// a valid length that needs none.
INSTANTIATE_TEST_SUITE_P(
    Transparent, FromLineTable,
    testing::Values(
        FromLineRow{"data_under_configured_id", {}, {0x11, 0x22, 0x33}, {Frame(0x123, {0x11, 0x22, 0x33})}},
        FromLineRow{"cut_into_eights", {}, Counting(10),
                    {Frame(0x123, {1, 2, 3, 4, 5, 6, 7, 8}), Frame(0x123, {9, 10})}},
        FromLineRow{"extended_by_format", {.format = 1, .can_id = 0x1ABCDE}, {0x11},
                    {Frame(0x1ABCDE | kIdExtended, {0x11})}},
        FromLineRow{"fd_padded_to_twelve", {.type = 1}, Counting(10),
                    {WithData(Fd(0x123, 1, {}, 12), Counting(10))}},
        FromLineRow{"fd_without_brs", {.type = 1, .brs = 0}, {0xAA}, {Fd(0x123, 0, {0xAA})}},
        FromLineRow{"fd_cut_at_sixty_four", {.type = 1}, Counting(70),
                    {WithData(Fd(0x123, 1, {}), Counting(64)), WithData(Fd(0x123, 1, {}), Counting(6, 65))}}),
    [](const auto& info) { return info.param.name; });

// The ID bytes are cut out of the input and the bytes around them joined as data: with four ID
// bytes at offset 1, 11 | 00 00 01 23 | 22 33 gives the ID 0x123 and the data 11 22 33. A length
// of 9 counts as 4, and an offset too far back is pulled in so that the ID ends the input: 7 bytes
// less 4 puts it at index 3. Without ID bytes the configured ID is used.
INSTANTIATE_TEST_SUITE_P(
    TransparentWithId, FromLineTable,
    testing::Values(
        FromLineRow{"id_first", {.mode = 2}, {0x01, 0x23, 0x11, 0x22, 0x33}, {Frame(0x123, {0x11, 0x22, 0x33})}},
        FromLineRow{"four_bytes_at_one", {.mode = 2, .id_len = 4, .id_offset = 1},
                    {0x11, 0x00, 0x00, 0x01, 0x23, 0x22, 0x33}, {Frame(0x123, {0x11, 0x22, 0x33})}},
        FromLineRow{"one_byte_behind_data", {.mode = 2, .id_len = 1, .id_offset = 3}, {0x11, 0x22, 0x33, 0x23},
                    {Frame(0x023, {0x11, 0x22, 0x33})}},
        FromLineRow{"length_nine_counts_as_four", {.mode = 2, .id_len = 9, .id_offset = 10},
                    {0x11, 0x22, 0x33, 0x00, 0x00, 0x01, 0x23}, {Frame(0x123, {0x11, 0x22, 0x33})}},
        FromLineRow{"no_id_bytes", {.mode = 2, .can_id = 0x456, .id_len = 0}, {0x11, 0x22},
                    {Frame(0x456, {0x11, 0x22})}},
        FromLineRow{"id_alone", {.mode = 2}, {0x07, 0xFF}, {Frame(0x7FF, {})}},
        FromLineRow{"shorter_than_id", {.mode = 2, .id_len = 4}, {0x01, 0x23, 0x45}, {}},
        FromLineRow{"extended", {.mode = 2, .format = 1, .id_len = 4}, {0x00, 0x1A, 0xBC, 0xDE, 0xAA},
                    {Frame(0x1ABCDE | kIdExtended, {0xAA})}},
        FromLineRow{"fd_data_after_id", {.mode = 2, .type = 1}, Join({0x01, 0x23}, Counting(12)),
                    {WithData(Fd(0x123, 1, {}), Counting(12))}}),
    [](const auto& info) { return info.param.name; });

// In the information byte 0x80 marks an extended ID, 0x40 a remote frame, 0x20 CAN FD and 0x10 the
// bit rate switch; the low four bits are the length code. So 0x3B is FD with the switch and code
// 11, which means 20 bytes. A classic code above 8 still carries 8 bytes and is kept as given. FD
// records take 1 + 4 + 64 = 69 bytes whatever their data length. Of 15 classic bytes, 13 make a
// frame and the last two are dropped.
INSTANTIATE_TEST_SUITE_P(
    FormatConversion, FromLineTable,
    testing::Values(
        FromLineRow{"classic_record", {.mode = 3}, kRecord123, {Frame(0x123, {0x11, 0x22, 0x33})}},
        FromLineRow{"extended_remote", {.mode = 3}, {0xC0, 0x00, 0x1A, 0xBC, 0xDE, 0, 0, 0, 0, 0, 0, 0, 0},
                    {Remote(0x1ABCDE | kIdExtended, 0)}},
        FromLineRow{"remote_with_length", {.mode = 3}, {0x43, 0x00, 0x00, 0x01, 0x23, 9, 9, 9, 0, 0, 0, 0, 0},
                    {Remote(0x123, 3)}},
        FromLineRow{"dlc_code_above_eight", {.mode = 3}, Join({0x0C, 0x00, 0x00, 0x01, 0x00}, Counting(8)),
                    {Frame(0x100, {1, 2, 3, 4, 5, 6, 7, 8}, 0xC)}},
        FromLineRow{"two_records", {.mode = 3}, Join(kRecord123, kRecord123),
                    {Frame(0x123, {0x11, 0x22, 0x33}), Frame(0x123, {0x11, 0x22, 0x33})}},
        FromLineRow{"short_tail_dropped", {.mode = 3}, Join(kRecord123, {0x03, 0x00}),
                    {Frame(0x123, {0x11, 0x22, 0x33})}},
        FromLineRow{"shorter_than_record", {.mode = 3}, Counting(12), {}},
        FromLineRow{"fd_record", {.mode = 3, .type = 1},
                    Join(Join({0x3B, 0x00, 0x00, 0x07, 0xFF}, Counting(20)), std::vector<uint8_t>(44, 0)),
                    {WithData(Fd(0x7FF, 1, {}), Counting(20))}},
        FromLineRow{"fd_record_needs_69_bytes", {.mode = 3, .type = 1}, Join({0x3B, 0, 0, 7, 0xFF}, Counting(40)),
                    {}}),
    [](const auto& info) { return info.param.name; });

// The first byte becomes the ID, the two checksum bytes are checked and removed, and the rest
// follows a header byte in the frame. 0x00 heads a message that fits one frame. The ten bytes of
// the longer message need two: 0x81 with seven bytes, then 0xC2 with three. A wrong checksum drops
// the whole message.
INSTANTIATE_TEST_SUITE_P(
    Modbus, FromLineTable,
    testing::Values(
        FromLineRow{"whole_message", {.mode = 4}, {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A},
                    {Frame(0x001, {0x00, 0x03, 0x00, 0x00, 0x00, 0x01})}},
        FromLineRow{"crc_swapped", {.mode = 4}, {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x0A, 0x84}, {}},
        FromLineRow{"too_short", {.mode = 4}, {0x01, 0x81, 0x90}, {}},
        FromLineRow{"two_segments", {.mode = 4},
                    {0x05, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02, 0x87, 0x00},
                    {Frame(0x005, {0x81, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00}),
                     Frame(0x005, {0xC2, 0x0A, 0x01, 0x02})}},
        FromLineRow{"extended_address", {.mode = 4, .format = 1}, {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A},
                    {Frame(0x001 | kIdExtended, {0x00, 0x03, 0x00, 0x00, 0x00, 0x01})}},
        FromLineRow{"fd_never_padded", {.mode = 4, .type = 1},
                    {0x05, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02, 0x87, 0x00},
                    {Fd(0x005, 1, {0x81, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00}),
                     Fd(0x005, 1, {0xC2, 0x0A, 0x01, 0x02})}}),
    [](const auto& info) { return info.param.name; });

// Modes outside 1 to 4 translate nothing, on either side of the range.
INSTANTIATE_TEST_SUITE_P(NoMode, FromLineTable,
                         testing::Values(FromLineRow{"mode_0", {.mode = 0}, {0x11, 0x22}, {}},
                                         FromLineRow{"mode_5", {.mode = 5}, {0x11, 0x22}, {}}),
                         [](const auto& info) { return info.param.name; });

// Long Modbus messages: segment sizes and headers.
struct SegmentRow {
    const char* name;
    // 0 for classic frames of up to 8 bytes, 1 for CAN FD with up to 64.
    uint16_t type;
    // Bytes between the address and the checksum, which are the ones the segments have to carry.
    size_t payload;
    std::vector<uint8_t> lengths;  // of the frames
    // First bytes of the frames: 0x80, 0xA0 or 0xC0 for a first, middle or last segment plus a
    // counter in the low five bits, or 0x00 for a message in one frame.
    std::vector<uint8_t> headers;
};

void PrintTo(const SegmentRow& row, std::ostream* out) { *out << row.name; }

class ModbusSegments : public testing::TestWithParam<SegmentRow> {};

TEST_P(ModbusSegments, LengthsAndHeaders) {
    const SegmentRow& row = GetParam();
    // 0x11 is the address. It travels in the ID, so it must not turn up in the payload gathered
    // below.
    const std::vector<uint8_t> message = Sealed(Join({0x11}, Counting(row.payload)));
    const std::vector<BusFrame> frames = FromLine(message.data(), message.size(), Config({.mode = 4, .type = row.type}));
    std::vector<uint8_t> lengths;
    std::vector<uint8_t> headers;
    std::vector<uint8_t> payload;
    for (const BusFrame& frame : frames) {
        lengths.push_back(frame.len);
        headers.push_back(frame.data[0]);
        // Skips the header and takes everything up to len, so padding added to a segment would
        // show up as extra payload.
        payload.insert(payload.end(), frame.data + 1, frame.data + frame.len);
    }
    EXPECT_EQ(lengths, row.lengths);
    EXPECT_EQ(headers, row.headers);
    EXPECT_EQ(payload, Counting(row.payload)) << "the segments carry the payload and nothing else";
}

// A segment gets the largest valid frame length that its header and the remaining payload can
// fill, since padding could not be told from data. For 100 bytes on CAN FD: 64 carry 63, leaving
// 37; with the header that is 38, so a frame of 32 carries 31; the last 6 go in a frame of 7. Nine
// bytes would need a length of 10, which does not exist, so they become 8 and 3.
INSTANTIATE_TEST_SUITE_P(
    Rows, ModbusSegments,
    testing::Values(SegmentRow{"seven_fit_one", 0, 7, {8}, {0x00}},
                    SegmentRow{"eight_need_two", 0, 8, {8, 2}, {0x81, 0xC2}},
                    SegmentRow{"fifteen_need_three", 0, 15, {8, 8, 2}, {0x81, 0xA2, 0xC3}},
                    SegmentRow{"fd_sixty_three_fit_one", 1, 63, {64}, {0x00}},
                    SegmentRow{"fd_sixty_four", 1, 64, {64, 2}, {0x81, 0xC2}},
                    SegmentRow{"fd_hundred", 1, 100, {64, 32, 7}, {0x81, 0xA2, 0xC3}},
                    SegmentRow{"fd_nine_not_padded", 1, 9, {8, 3}, {0x81, 0xC2}},
                    SegmentRow{"fd_eleven", 1, 11, {12}, {0x00}}),
    [](const auto& info) { return info.param.name; });

TEST(ModbusSegments, CountersWrapAfterThirtyOne) {
    // 33 classic segments: the 31st counter is 31, the 32nd 0, the last 1.
    const std::vector<uint8_t> message = Sealed(Join({0x01}, Counting(33 * 7)));
    const std::vector<BusFrame> frames = FromLine(message.data(), message.size(), Config({.mode = 4}));
    // Has to hold before the frames are indexed up to 32. The payload of 33 * 7 = 231 bytes fills
    // each segment exactly.
    ASSERT_EQ(frames.size(), 33u);
    EXPECT_EQ(frames[0].data[0], 0x81);
    // 0xBF is the middle mark 0xA0 plus 31. One step on, the counter is 0 again and leaves the
    // mark alone, 0xA0; the last frame is 0xC0 plus 1.
    EXPECT_EQ(frames[30].data[0], 0xBF);
    EXPECT_EQ(frames[31].data[0], 0xA0);
    EXPECT_EQ(frames[32].data[0], 0xC1);
}

// ---- bus -> line ----

struct ToLineRow {
    const char* name;
    Settings settings;
    std::vector<BusFrame> frames;             // given in this order
    // One entry per frame, an empty one where the frame sends nothing yet or is dropped.
    std::vector<std::vector<uint8_t>> lines;  // what each one sends
};

void PrintTo(const ToLineRow& row, std::ostream* out) { *out << row.name; }

class ToLineTable : public testing::TestWithParam<ToLineRow> {};

TEST_P(ToLineTable, Bytes) {
    const ToLineRow& row = GetParam();
    // Without this check a row with too few lines would be read past its end.
    ASSERT_EQ(row.frames.size(), row.lines.size());
    const ConverterConfig config = Config(row.settings);
    // Holds the segments received so far, so it is made once per row, outside the loop. A new one
    // for each frame would never complete a message, and one shared between rows would let them
    // affect each other.
    ModbusAssembly assembly;
    for (size_t i = 0; i < row.frames.size(); ++i)
        EXPECT_EQ(ToLine(row.frames[i], config, assembly), row.lines[i]) << "frame " << i;
}

const std::vector<uint8_t> kNothing;

// Standard IDs take two bytes and extended ones four, highest first, so the width follows the
// frame. The optional information byte goes in front: 0x32 is FD, bit rate switch and length 2,
// and 0x29 is FD with code 9 for 12 bytes, all of which are sent, zeros included. A remote frame
// sends its ID but no data, even when it asks for 3 bytes.
INSTANTIATE_TEST_SUITE_P(
    Transparent, ToLineTable,
    testing::Values(
        ToLineRow{"id_and_data", {}, {Frame(0x123, {0xAA, 0xBB})}, {{0x01, 0x23, 0xAA, 0xBB}}},
        ToLineRow{"extended_id_in_four", {}, {Frame(0x1ABCDE | kIdExtended, {0x11})}, {{0x00, 0x1A, 0xBC, 0xDE, 0x11}}},
        ToLineRow{"remote_sends_no_data", {}, {Remote(0x123, 3)}, {{0x01, 0x23}}},
        ToLineRow{"information_byte", {.info = 1}, {Frame(0x123, {0xAA, 0xBB})}, {{0x02, 0x01, 0x23, 0xAA, 0xBB}}},
        ToLineRow{"information_remote_extended", {.info = 1}, {Remote(0x123 | kIdExtended, 0)},
                  {{0xC0, 0x00, 0x00, 0x01, 0x23}}},
        ToLineRow{"information_fd", {.type = 1, .info = 1}, {Fd(0x123, 1, {0xAA, 0xBB})},
                  {{0x32, 0x01, 0x23, 0xAA, 0xBB}}},
        ToLineRow{"information_fd_twelve", {.type = 1, .info = 1}, {Fd(0x123, 0, {0xAA}, 12)},
                  {Join({0x29, 0x01, 0x23, 0xAA}, std::vector<uint8_t>(11, 0))}}),
    [](const auto& info) { return info.param.name; });

// The reverse of cutting the ID out: offset 2 puts 01 23 between 11 22 and 33 44. If the frame has
// fewer data bytes than the offset, the ID follows the last of them. A length of 7 counts as 4.
// One byte keeps only 0x23 of 0x123, and with none the ID is not sent at all.
INSTANTIATE_TEST_SUITE_P(
    TransparentWithId, ToLineTable,
    testing::Values(
        ToLineRow{"id_at_offset_two", {.mode = 2, .id_offset = 2}, {Frame(0x123, {0x11, 0x22, 0x33, 0x44})},
                  {{0x11, 0x22, 0x01, 0x23, 0x33, 0x44}}},
        ToLineRow{"offset_past_data", {.mode = 2, .id_offset = 2}, {Frame(0x123, {0x11})}, {{0x11, 0x01, 0x23}}},
        ToLineRow{"four_bytes", {.mode = 2, .id_len = 7}, {Frame(0x123, {0x11})}, {{0x00, 0x00, 0x01, 0x23, 0x11}}},
        ToLineRow{"one_byte_keeps_the_low_one", {.mode = 2, .id_len = 1}, {Frame(0x123, {0x11})}, {{0x23, 0x11}}},
        ToLineRow{"no_id_bytes", {.mode = 2, .id_len = 0}, {Frame(0x123, {0x11})}, {{0x11}}},
        ToLineRow{"id_alone", {.mode = 2}, {Frame(0x7FF, {})}, {{0x07, 0xFF}}}),
    [](const auto& info) { return info.param.name; });

// The record's size follows the configured type and not the frame: a classic frame with type 1 is
// filled up from 13 to 69 bytes, while its information byte stays 0x03 without the FD mark.
INSTANTIATE_TEST_SUITE_P(
    FormatConversion, ToLineTable,
    testing::Values(
        ToLineRow{"classic_record", {.mode = 3}, {Frame(0x123, {0x11, 0x22, 0x33})}, {kRecord123}},
        ToLineRow{"extended_remote", {.mode = 3}, {Remote(0x1ABCDE | kIdExtended, 0)},
                  {{0xC0, 0x00, 0x1A, 0xBC, 0xDE, 0, 0, 0, 0, 0, 0, 0, 0}}},
        ToLineRow{"dlc_code", {.mode = 3}, {Frame(0x100, {1, 2, 3, 4, 5, 6, 7, 8}, 0xC)},
                  {Join({0x0C, 0x00, 0x00, 0x01, 0x00}, Counting(8))}},
        ToLineRow{"fd_record", {.mode = 3, .type = 1}, {WithData(Fd(0x7FF, 1, {}), Counting(20))},
                  {Join(Join({0x3B, 0x00, 0x00, 0x07, 0xFF}, Counting(20)), std::vector<uint8_t>(44, 0))}},
        ToLineRow{"classic_frame_on_a_fd_bus", {.mode = 3, .type = 1}, {Frame(0x123, {0x11, 0x22, 0x33})},
                  {Join(kRecord123, std::vector<uint8_t>(56, 0))}}),
    [](const auto& info) { return info.param.name; });

// The counter starts at 0 here, whereas FromLine numbers its own segments from 1. kLast carries 1
// and so continues this frame.
const BusFrame kFirst = Frame(0x005, {0x80, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00});
const BusFrame kLast = Frame(0x005, {0xC1, 0x0A, 0x01, 0x02});
// The address from the ID, seven bytes from kFirst, three from kLast, and a checksum that ToLine
// works out itself, since the frames carry none.
const std::vector<uint8_t> kMessage = {0x05, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02, 0x87, 0x00};

// A segment must have the same ID and the next counter. After kFirst, 0xC3 skips from 0 to 3 and
// discards the message, so the kLast that follows sends nothing either. The extended flag counts
// as part of the ID, even with equal low bits. 0xE1 has both type bits set, which is no valid
// segment type. A message in a single frame is sent at once and leaves a message under assembly
// untouched, so kLast still completes it.
INSTANTIATE_TEST_SUITE_P(
    Modbus, ToLineTable,
    testing::Values(
        ToLineRow{"whole_frame", {.mode = 4}, {Frame(0x001, {0x00, 0x03, 0x00, 0x00, 0x00, 0x01})},
                  {{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}}},
        ToLineRow{"address_is_the_low_id_byte", {.mode = 4},
                  {Frame(0x1234501 | kIdExtended, {0x00, 0x03, 0x00, 0x00, 0x00, 0x01})},
                  {{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}}},
        ToLineRow{"segments", {.mode = 4}, {kFirst, kLast}, {kNothing, kMessage}},
        ToLineRow{"fd_segments", {.mode = 4, .type = 1},
                  {Fd(0x005, 1, {0x80, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00}), Fd(0x005, 0, {0xC1, 0x0A, 0x01, 0x02})},
                  {kNothing, kMessage}},
        ToLineRow{"counter_gap_drops_the_message", {.mode = 4},
                  {kFirst, Frame(0x005, {0xC3, 0x0A}), kLast}, {kNothing, kNothing, kNothing}},
        ToLineRow{"other_id_drops_the_message", {.mode = 4},
                  {kFirst, Frame(0x005 | kIdExtended, {0xC1, 0x0A, 0x01, 0x02})}, {kNothing, kNothing}},
        ToLineRow{"type_three_rejected", {.mode = 4}, {kFirst, Frame(0x005, {0xE1, 0x0A})}, {kNothing, kNothing}},
        ToLineRow{"last_without_first", {.mode = 4}, {kLast}, {kNothing}},
        ToLineRow{"header_alone", {.mode = 4}, {Frame(0x005, {0x00})}, {kNothing}},
        ToLineRow{"whole_frame_between_segments", {.mode = 4},
                  {kFirst, Frame(0x001, {0x00, 0x03, 0x00, 0x00, 0x00, 0x01}), kLast},
                  {kNothing, {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}, kMessage}}),
    [](const auto& info) { return info.param.name; });

// Outside the known modes a frame gives no bytes, matching the line to bus direction.
INSTANTIATE_TEST_SUITE_P(NoMode, ToLineTable,
                         testing::Values(ToLineRow{"mode_0", {.mode = 0}, {Frame(0x123, {0x11})}, {kNothing}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::sim
