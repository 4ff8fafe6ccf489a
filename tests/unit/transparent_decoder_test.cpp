/*
 * Pins down how received bytes are cut into CAN and CAN FD frames in the two transparent forward
 * modes. Each table row pairs a few settings with one chunk and the frames expected from it;
 * ConfigOf turns the settings into a ConverterConfig, and CheckClassic or CheckFd decodes the
 * whole chunk and compares frames and timestamps. The last two tests call the takers directly, one
 * frame at a time, because the byte count a taker returns decides where the next frame starts.
 */
#include "receive/transparent_takers.h"

#include <gtest/gtest.h>

#include "receive/chunk_decoder.h"
#include "support/received_frames.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::FdFrame;
using test::FramesOf;
using test::Frame;
using test::Hex;
using test::Join;
using test::Sequence;

// Settings that the transparent decoders read; the rest keep their defaults.
struct Settings {
    // Fd() sets 1 for CAN FD, yet the rows with type 2 expect a classic frame, so this is not a
    // plain zero or non-zero switch.
    uint16_t type = 0;
    // On by default, so FD rows expect flag 1 unless they clear it or an info byte decides
    // instead.
    uint16_t brs_flag = 1;
    uint16_t format = 0;
    uint16_t can_info_enable = 0;
    // Matters to the rows with a placed identifier. In plain transparent mode the extended rows
    // use four identifier bytes although this stays 2: there the width follows the format or the
    // info byte.
    uint16_t can_id_len = 2;
    uint16_t can_id_offset = 0;
};

ConverterConfig ConfigOf(ForwardMode mode, const Settings& settings) {
    ConverterConfig config;
    config.forward.mode = static_cast<uint16_t>(mode);
    config.can.type = settings.type;
    config.can.brs_flag = settings.brs_flag;
    config.can.format = settings.format;
    config.forward.can_info_enable = settings.can_info_enable;
    config.forward.can_id_len = settings.can_id_len;
    config.forward.can_id_offset = settings.can_id_offset;
    return config;
}

// Format 1 makes the identifier extended, which the expected frames show as bit 31: the bytes 00
// 00 01 23 give 0x80000123.
Settings Extended() {
    Settings s;
    s.format = 1;
    return s;
}

// Each frame then starts with a byte that describes it. In the rows 0x80 selects an extended
// identifier, 0x40 a remote frame, 0x20 CAN FD and 0x10 the bit-rate switch. The low four bits
// hold a length code that does not change how many data bytes are taken.
Settings WithInfo() {
    Settings s;
    s.can_info_enable = 1;
    return s;
}

// The offset counts the data bytes in front of the identifier; they are joined with those behind
// it. Length 2 at offset 2 turns 11 22 01 23 33 44 into identifier 0x123 with data 11 22 33 44.
Settings IdAt(uint16_t length, uint16_t offset) {
    Settings s;
    s.can_id_len = length;
    s.can_id_offset = offset;
    return s;
}

// Takes its argument by value and changes only the type, so it can wrap the other helpers, as in
// Fd(IdAt(2, 2)).
Settings Fd(Settings s = {}) {
    s.type = 1;
    return s;
}

struct ClassicRow {
    const char* name;
    Settings settings;
    Bytes chunk;
    std::vector<CanFrame> frames;
};

// The expected data includes the zeros added to reach a valid CAN FD length, so 10 received bytes
// are listed as 12.
struct FdRow {
    const char* name;
    Settings settings;
    Bytes chunk;
    std::vector<CanFdFrame> frames;
};

void CheckClassic(ForwardMode mode, const ClassicRow& row) {
    const ConverterConfig config = ConfigOf(mode, row.settings);
    const ReceiveClock clock;
    auto out = test::DirtyList<ReceiveRecord>(16);
    const uint64_t before = clock.Now();
    // True is required even for rows that expect no frames: bytes too short for a frame are
    // dropped, not reported as a failure.
    EXPECT_TRUE(DecodeChunk(row.chunk.data(), row.chunk.size(), config, clock, out)) << row.name;
    const uint64_t after = clock.Now();
    EXPECT_EQ(FramesOf(out), row.frames) << row.name;
    EXPECT_TRUE(test::TimestampsWithin(out, before, after)) << row.name;
}

// Same steps as CheckClassic, through DecodeFdChunk. A classic frame also arrives here as an FD
// record, with flag 0 and at most 8 data bytes.
void CheckFd(ForwardMode mode, const FdRow& row) {
    const ConverterConfig config = ConfigOf(mode, row.settings);
    const ReceiveClock clock;
    auto out = test::DirtyList<FdReceiveRecord>(16);
    const uint64_t before = clock.Now();
    EXPECT_TRUE(DecodeFdChunk(row.chunk.data(), row.chunk.size(), config, clock, out)) << row.name;
    const uint64_t after = clock.Now();
    EXPECT_EQ(FramesOf(out), row.frames) << row.name;
    EXPECT_TRUE(test::TimestampsWithin(out, before, after)) << row.name;
}

// A frame takes its identifier and then up to 8 data bytes; whatever follows opens the next one.
// In 01 23, eight bytes, 04 56 99 the first frame uses ten bytes and the last three become 0x456
// with data 99. A lone 04 in their place is shorter than an identifier and is dropped.
TEST(TransparentDecoderTest, ClassicFrames) {
    // Exactly a full classic payload, so the byte after it has to open a new frame.
    const Bytes eight = Sequence(0x11, 8);
    // Identifier bits are kept as received, so FF FF stays 0xFFFF, and flags are merged on top:
    // info byte 80 with 12 34 56 78 gives 0x92345678. A CAN FD frame yields no record here, but
    // its bytes still have to be skipped: 25 01 23 and eight data bytes are passed over, so that
    // 00 is read as the next info byte and 0x456 is found.
    const ClassicRow rows[] = {
        {"standard identifier and data", {}, Hex("01 23 AA BB"), {Frame(0x123, Hex("AA BB"))}},
        {"identifier alone", {}, Hex("01 23"), {Frame(0x123, {})}},
        {"shorter than the identifier", {}, Hex("01"), {}},
        {"identifier not masked", {}, Hex("FF FF 01"), {Frame(0xFFFF, Hex("01"))}},
        {"extended needs four identifier bytes", Extended(), Hex("01 23 AA"), {}},
        {"extended identifier alone", Extended(), Hex("00 00 01 23"), {Frame(0x80000123, {})}},
        {"extended identifier not masked", Extended(), Hex("FF FF FF FF 5A"), {Frame(0xFFFFFFFF, Hex("5A"))}},
        {"more than 8 bytes start the next frame",
         {},
         Join({Hex("01 23"), eight, Hex("04 56 99")}),
         {Frame(0x123, eight), Frame(0x456, Hex("99"))}},
        {"next frame of an identifier alone", {}, Join({Hex("01 23"), eight, Hex("04 56")}),
         {Frame(0x123, eight), Frame(0x456, {})}},
        {"tail shorter than an identifier dropped", {}, Join({Hex("01 23"), eight, Hex("04")}),
         {Frame(0x123, eight)}},
        {"info byte: extended remote", WithInfo(), Hex("C0 00 00 01 23"), {Frame(0xC0000123, {})}},
        {"info byte: standard with data", WithInfo(), Hex("03 01 23 11 22 33"), {Frame(0x123, Hex("11 22 33"))}},
        {"info byte: remote standard", WithInfo(), Hex("41 01 23 11"), {Frame(0x40000123, Hex("11"))}},
        {"info byte: dlc code does not limit the data", WithInfo(), Hex("01 01 23 11 22 33 44"),
         {Frame(0x123, Hex("11 22 33 44"))}},
        {"info byte: dlc code does not extend the data", WithInfo(), Hex("08 01 23 AA BB"),
         {Frame(0x123, Hex("AA BB"))}},
        {"info byte: extended bit selects four identifier bytes", WithInfo(), Hex("80 12 34 56 78 AA"),
         {Frame(0x92345678, Hex("AA"))}},
        {"info byte: a CAN FD frame is not carried", WithInfo(), Hex("25 01 23 11 22"), {}},
        {"info byte: the frame after a CAN FD one", WithInfo(), Join({Hex("25 01 23"), Sequence(1, 8), Hex("00 04 56 AA")}),
         {Frame(0x456, Hex("AA"))}},
        {"info byte: at most 8 data bytes, then the next info byte",
         WithInfo(),
         Join({Hex("0F 01 23"), eight, Hex("02 04 56 77 88")}),
         {Frame(0x123, eight), Frame(0x456, Hex("77 88"))}},
        {"info byte alone dropped", WithInfo(), Hex("03"), {}},
        {"info byte and half an identifier dropped", WithInfo(), Hex("03 01"), {}},
        {"info byte with short extended identifier dropped", WithInfo(), Hex("80 00 01 23"), {}},
    };
    for (const ClassicRow& row : rows) CheckClassic(ForwardMode::kTransparent, row);
}

TEST(TransparentDecoderTest, FdFrames) {
    // Between the valid lengths 8 and 12, so the frame is padded up to 12.
    const Bytes ten = Sequence(0x31, 10);
    // Past 12 but short of 16, so the frame is cut to 12 instead of padded; the two bytes left, 3D
    // 3E, are read as identifier 0x3D3E without data.
    const Bytes fourteen = Sequence(0x31, 14);
    // The 63-byte row shows the cut twice: 48 bytes go out, 30 31 becomes the next identifier, 12
    // of the remaining 13 bytes are its data, and 3E is dropped. An info byte overrides the
    // configured bit-rate switch: 20 gives flag 0 although brs_flag is 1. Without the 0x20 bit the
    // 8-byte limit applies, so after 08 01 23 and the bytes 1 to 8, the next byte, 09, is an info
    // byte and 0A 0B an identifier.
    const FdRow rows[] = {
        {"10 data bytes give len 12 with two zeros", Fd(), Join({Hex("01 23"), ten}),
         {FdFrame(0x123, 1, Join({ten, Hex("00 00")}))}},
        {"9 data bytes give len 12", Fd(), Join({Hex("01 23"), Sequence(0x31, 9)}),
         {FdFrame(0x123, 1, Join({Sequence(0x31, 9), Hex("00 00 00")}))}},
        {"8 data bytes give len 8", Fd(), Join({Hex("01 23"), Sequence(0x31, 8)}),
         {FdFrame(0x123, 1, Sequence(0x31, 8))}},
        {"14 data bytes give 12 and a second frame",
         Fd(),
         Join({Hex("01 23"), fourteen}),
         {FdFrame(0x123, 1, Sequence(0x31, 12)), FdFrame(0x3D3E, 1, {})}},
        {"64 data bytes in one frame", Fd(), Join({Hex("01 23"), Sequence(0, 64)}),
         {FdFrame(0x123, 1, Sequence(0, 64))}},
        {"66 data bytes: 64, then an identifier alone",
         Fd(),
         Join({Hex("01 23"), Sequence(0, 66)}),
         {FdFrame(0x123, 1, Sequence(0, 64)), FdFrame(0x4041, 1, {})}},
        {"63 data bytes: 48, 12, tail dropped",
         Fd(),
         Join({Hex("01 23"), Sequence(0, 63)}),
         {FdFrame(0x123, 1, Sequence(0, 48)), FdFrame(0x3031, 1, Sequence(0x32, 12))}},
        {"bit-rate switch off", [] { Settings s = Fd(); s.brs_flag = 0; return s; }(), Hex("01 23 AA"),
         {FdFrame(0x123, 0, Hex("AA"))}},
        {"extended", Fd(Extended()), Hex("00 00 01 23 AA"), {FdFrame(0x80000123, 1, Hex("AA"))}},
        {"even type: a classic frame", [] { Settings s; s.type = 2; return s; }(), Hex("01 23 AA BB"),
         {FdFrame(0x123, 0, Hex("AA BB"))}},
        {"info byte: fd with brs, code ignored", Fd(WithInfo()), Hex("3F 01 23 AA"),
         {FdFrame(0x123, 1, Hex("AA"))}},
        {"info byte: remote bit not carried", Fd(WithInfo()), Hex("F0 00 00 01 23 AA"),
         {FdFrame(0x80000123, 1, Hex("AA"))}},
        {"info byte: no fd bit gives a classic frame", Fd(WithInfo()), Hex("C3 00 00 01 23 AA"),
         {FdFrame(0xC0000123, 0, Hex("AA"))}},
        {"info byte: a classic frame carries at most 8 bytes", Fd(WithInfo()), Join({Hex("08 01 23"), Sequence(1, 11)}),
         {FdFrame(0x123, 0, Sequence(1, 8)), FdFrame(0x0A0B, 0, {})}},
        {"info byte: 10 data bytes give len 12", Fd(WithInfo()), Join({Hex("20 01 23"), ten}),
         {FdFrame(0x123, 0, Join({ten, Hex("00 00")}))}},
        {"shorter than the identifier", Fd(), Hex("01"), {}},
    };
    for (const FdRow& row : rows) CheckFd(ForwardMode::kTransparent, row);
}

TEST(TransparentDecoderTest, ClassicFramesWithId) {
    // Identifier width and format are independent here: two bytes with format 1 still give
    // 0x80000123. Length 0 reads no identifier and reports 0. In the 13-byte row the first frame
    // uses ten bytes, two in front of the identifier and six behind it; the three left are fewer
    // than the four that offset and identifier need, so they are dropped.
    const ClassicRow rows[] = {
        {"identifier at offset 2", IdAt(2, 2), Hex("11 22 01 23 33 44"), {Frame(0x123, Hex("11 22 33 44"))}},
        {"shorter than offset and identifier", IdAt(2, 2), Hex("11 22 01"), {}},
        {"identifier first", IdAt(2, 0), Hex("01 23 AA BB"), {Frame(0x123, Hex("AA BB"))}},
        {"identifier alone", IdAt(2, 0), Hex("01 23"), {Frame(0x123, {})}},
        {"identifier last", IdAt(1, 3), Hex("11 22 33 23"), {Frame(0x23, Hex("11 22 33"))}},
        {"four bytes inside the data", IdAt(4, 1), Hex("11 00 00 01 23 22 33"), {Frame(0x123, Hex("11 22 33"))}},
        {"length 7 counts as 4", IdAt(7, 0), Hex("00 00 01 23 AA"), {Frame(0x123, Hex("AA"))}},
        {"identifier not masked", IdAt(4, 0), Hex("FF FF FF FF"), {Frame(0xFFFFFFFF, {})}},
        {"extended from the configuration", [] { Settings s = IdAt(2, 0); s.format = 1; return s; }(),
         Hex("01 23 AA"), {Frame(0x80000123, Hex("AA"))}},
        {"length 0: frames of 8, 8 and 4 bytes",
         IdAt(0, 0),
         Sequence(0x40, 20),
         {Frame(0, Sequence(0x40, 8)), Frame(0, Sequence(0x48, 8)), Frame(0, Sequence(0x50, 4))}},
        {"at most 8 data bytes, then the next frame",
         IdAt(2, 0),
         Join({Hex("01 23"), Sequence(0x11, 8), Hex("04 56")}),
         {Frame(0x123, Sequence(0x11, 8)), Frame(0x456, {})}},
        {"data taken around the identifier, tail dropped",
         IdAt(2, 2),
         Hex("11 22 01 23 33 44 55 66 77 88 99 AA 04"),
         {Frame(0x123, Hex("11 22 33 44 55 66 77 88"))}},
        {"offset past 8 data bytes: the next frame starts at the identifier",
         IdAt(2, 10),
         Hex("11 22 33 44 55 66 77 88 99 AA 01 23 BB"),
         {Frame(0x123, Hex("11 22 33 44 55 66 77 88"))}},
    };
    for (const ClassicRow& row : rows) CheckClassic(ForwardMode::kTransparentWithId, row);
}

TEST(TransparentDecoderTest, FdFramesWithId) {
    // The row with 14 data bytes cuts them to 12, AA and 1 to 11. The two bytes left would be an
    // identifier in plain transparent mode, but offset 1 plus two identifier bytes needs three, so
    // they are dropped.
    const FdRow rows[] = {
        {"identifier at offset 2", Fd(IdAt(2, 2)), Hex("11 22 01 23 33 44"), {FdFrame(0x123, 1, Hex("11 22 33 44"))}},
        {"10 data bytes give len 12", Fd(IdAt(2, 0)), Join({Hex("01 23"), Sequence(1, 10)}),
         {FdFrame(0x123, 1, Join({Sequence(1, 10), Hex("00 00")}))}},
        {"length 0: frames of 64 and 6 bytes",
         Fd(IdAt(0, 0)),
         Sequence(0, 70),
         {FdFrame(0, 1, Sequence(0, 64)), FdFrame(0, 1, Sequence(64, 6))}},
        {"14 data bytes around the identifier give 12, tail dropped",
         Fd(IdAt(2, 1)),
         Join({Hex("AA 01 23"), Sequence(1, 13)}),
         {FdFrame(0x123, 1, Join({Hex("AA"), Sequence(1, 11)}))}},
        {"even type: a classic frame", [] { Settings s = IdAt(2, 0); s.type = 2; return s; }(),
         Hex("01 23 AA"), {FdFrame(0x123, 0, Hex("AA"))}},
        {"extended, no bit-rate switch",
         [] { Settings s = Fd(IdAt(4, 0)); s.format = 1; s.brs_flag = 0; return s; }(),
         Hex("00 00 01 23 AA"), {FdFrame(0x80000123, 0, Hex("AA"))}},
        {"shorter than offset and identifier", Fd(IdAt(2, 2)), Hex("11 22 01"), {}},
    };
    for (const FdRow& row : rows) CheckFd(ForwardMode::kTransparentWithId, row);
}

// The takers themselves: declining consumes nothing and appends nothing;
// a frame consumes its bytes, never more than it was given.
TEST(TransparentDecoderTest, TakersReportWhatTheyConsume) {
    const ReceiveClock clock;
    const struct {
        const char* name;
        Settings settings;
        bool with_id;
        Bytes bytes;
        // Counts info byte, identifier and data together; 0 means the taker declined. Of 12 bytes
        // given, a classic frame uses 2 + 8 = 10.
        size_t consumed;
    } rows[] = {
        {"transparent frame", {}, false, Hex("01 23 AA BB"), 4},
        {"transparent frame of 8 bytes out of 10", {}, false, Join({Hex("01 23"), Sequence(0, 10)}), 10},
        {"transparent declines half an identifier", {}, false, Hex("01"), 0},
        {"transparent with info byte", WithInfo(), false, Hex("00 01 23"), 3},
        {"with id at offset 2", IdAt(2, 2), true, Hex("11 22 01 23 33"), 5},
        {"with id declines", IdAt(2, 2), true, Hex("11 22 01"), 0},
        {"with id, no identifier bytes", IdAt(0, 0), true, Hex("11"), 1},
    };
    for (const auto& row : rows) {
        // The mode is the same for all rows, including those for TakeIdFrame: with_id picks the
        // taker by calling it, so the result must not hang on the configured mode.
        const ConverterConfig config = ConfigOf(ForwardMode::kTransparent, row.settings);
        // A new list for each row, so the size check below counts only what this call appended.
        std::vector<ReceiveRecord> out;
        const uint8_t* bytes = row.bytes.data();
        const size_t count = row.bytes.size();
        const size_t consumed = row.with_id ? TakeIdFrame(bytes, count, config, clock, out)
                                            : TakeTransparentFrame(bytes, count, config, clock, out);
        EXPECT_EQ(consumed, row.consumed) << row.name;
        EXPECT_EQ(out.size(), row.consumed == 0 ? 0u : 1u) << row.name;
    }
}

// Padding exists only in the record. Two identifier bytes and 10 data bytes give len 12 but 12
// bytes consumed, not 2 + 12 = 14, which would carry a caller past the end of its chunk.
TEST(TransparentDecoderTest, FdTakersNeverConsumeMoreThanGiven) {
    const ReceiveClock clock;
    const ConverterConfig config = ConfigOf(ForwardMode::kTransparent, Fd());
    // With the default identifier length 2 at offset 0 both takers read the same layout, so one
    // buffer serves both.
    const Bytes bytes = Join({Hex("01 23"), Sequence(0, 10)});
    // Shared by the two calls: each appends its record, hence the expected size of 2.
    std::vector<FdReceiveRecord> out;
    EXPECT_EQ(TakeTransparentFdFrame(bytes.data(), bytes.size(), config, clock, out), 12u);
    EXPECT_EQ(TakeIdFdFrame(bytes.data(), bytes.size(), config, clock, out), 12u);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].frame.len, 12);
    EXPECT_EQ(out[1].frame.len, 12);
}

}  // namespace
}  // namespace taverlin
