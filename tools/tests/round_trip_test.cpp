// The simulator's codec against the library's: frames the library encodes
// come out of the simulator as the converter would put them on the bus, and
// bytes the simulator sends come out of the library as the frames it was
// given, for every mode, classic and CAN FD, as far as the format carries
// them. Random frames from a fixed seed, many per row.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/frame_records.h"
#include "frame/fd_length.h"
#include "receive/chunk_decoder.h"
#include "sim/converter_codec.h"
#include "test_config.h"
#include "test_frames.h"
#include "transmit/frame_encoder.h"

namespace taverlin::sim {
namespace {

using tools::kIdExtended;
using tools::kIdRemote;

// Frames drawn for each row; the Modbus tests run a quarter as many rounds, 100, because one round
// there is a whole message of up to 37 classic segments.
constexpr int kFramesPerRow = 400;
// The sixteen valid CAN FD data lengths. FdLength indexes them with Below(16), and Segments keeps
// the last one that fits, so both the count and the ascending order matter.
constexpr uint8_t kFdLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

// Holds the library's side of a test. The segment lists and the clock are handed to successive
// codec calls, so one instance has to live through all the frames of a row; a new one per frame
// would lose the Modbus segments already collected.
struct Library {
    explicit Library(const ConverterConfig& c) : config(c) {}
    ConverterConfig config;
    SegmentList<TransmitRecord> classic_segments;
    SegmentList<FdTransmitRecord> fd_segments;
    ReceiveClock clock{1000000, 0};

    // The record type follows the frame's own fd flag, not the configuration, so callers must
    // build frames whose fd agrees with config.can.type.
    bool Encode(const BusFrame& frame, std::vector<uint8_t>& out) {
        if (frame.fd) return EncodeFdFrame(tools::ToFdTransmitRecord(frame), config, fd_segments, out);
        return EncodeFrame(tools::ToTransmitRecord(frame), config, classic_segments, out);
    }

    // Replaces whatever `frames` held. Records the decoder delivered are converted even when it
    // reports failure, so a caller can look at both the result and the frames.
    bool Decode(const std::vector<uint8_t>& bytes, std::vector<BusFrame>& frames) {
        frames.clear();
        if (config.can.type == 0) {
            std::vector<ReceiveRecord> records;
            const bool ok = DecodeChunk(bytes.data(), bytes.size(), config, clock, records);
            for (const ReceiveRecord& record : records) frames.push_back(tools::FromCanFrame(record.frame));
            return ok;
        }
        std::vector<FdReceiveRecord> records;
        const bool ok = DecodeFdChunk(bytes.data(), bytes.size(), config, clock, records);
        for (const FdReceiveRecord& record : records) frames.push_back(tools::FromCanFdFrame(record.frame));
        return ok;
    }
};

class Random {
public:
    // Uniform over 0 to limit - 1; the distribution's upper bound is inclusive. The limit must be
    // at least 1, since 0 would wrap to the full 32-bit range.
    uint32_t Below(uint32_t limit) { return std::uniform_int_distribution<uint32_t>(0, limit - 1)(engine_); }
    bool Coin() { return Below(2) == 1; }
    // Draws again until the length is large enough, so at_least must not exceed 64 or the loop
    // never ends. With at_least = 12, seven of the sixteen entries qualify.
    uint8_t FdLength(uint8_t at_least = 0) {
        uint8_t length;
        do length = kFdLengths[Below(16)];
        while (length < at_least);
        return length;
    }
    // An identifier of the given format that fits `bytes` bytes.
    uint32_t Identifier(bool extended, size_t bytes = 4) {
        uint32_t mask = extended ? 0x1FFFFFFFu : 0x7FFu;
        // One byte leaves 0xFF of either mask, and two bytes leave a standard identifier its full
        // 0x7FF. Zero bytes give a mask of 0. Four bytes skip the line, because shifting a 32-bit
        // value by 32 is undefined.
        if (bytes < 4) mask &= (1u << (8 * bytes)) - 1;
        return (Below(0xFFFFFFFFu) & mask) | (extended ? kIdExtended : 0);
    }
    // Fills only the first len bytes, so len has to be set before the call.
    void Fill(BusFrame& frame) {
        for (size_t i = 0; i < frame.len; ++i) frame.data[i] = static_cast<uint8_t>(Below(256));
    }

private:
    // Each test constructs its own Random and so starts from the same state; a failing frame comes
    // up again when the same build is rerun. Another standard library may draw different values
    // from the same seed.
    std::mt19937 engine_{20261222};
};

// Flags are dropped for classic frames, which lets callers pass a random flag without asking for
// the mode first.
BusFrame Made(uint32_t id, bool fd, uint8_t flags, uint8_t len, Random& random) {
    BusFrame frame;
    frame.id = id;
    frame.fd = fd;
    frame.flags = fd ? flags : 0;
    frame.len = len;
    random.Fill(frame);
    return frame;
}

bool Fd(const ConverterConfig& config) { return config.can.type != 0; }
uint8_t ConfiguredFlags(const ConverterConfig& config) { return Fd(config) ? config.can.brs_flag & 1 : 0; }
bool ConfiguredExtended(const ConverterConfig& config) { return (config.can.format & 1) != 0; }
// An id_len of 6, as two rows have it, counts as 4 here: a 32-bit identifier has no more bytes to
// fill.
size_t IdBytes(const ConverterConfig& config) { return std::min<size_t>(config.forward.can_id_len, 4); }

// On classic CAN at_least may be 8 at most: 1 gives 1 to 8, and 8 leaves Below(1), which is 0, so
// the length is exactly 8.
uint8_t Length(const ConverterConfig& config, Random& random, uint8_t at_least = 0) {
    return Fd(config) ? random.FdLength(at_least) : static_cast<uint8_t>(at_least + random.Below(9 - at_least));
}

// A Modbus message as the converter cuts it: 7 payload bytes a classic
// segment, on CAN FD the longest valid length that the rest fills.
std::vector<BusFrame> Segments(uint32_t id, bool fd, uint8_t flags, const std::vector<uint8_t>& payload) {
    std::vector<BusFrame> frames;
    // Each round takes at least one byte, so the loop ends; an empty payload yields no frames.
    for (size_t at = 0; at < payload.size();) {
        size_t piece = std::min<size_t>(payload.size() - at, 7);
        if (fd) {
            // The extra 1 is the head byte. With 10 bytes left, 11 is no valid length, so 8 is
            // taken and carries 7; the remaining 3 go into a frame of 4. As at least one byte is
            // left, the length found is never below 2.
            size_t length = 0;
            for (uint8_t valid : kFdLengths)
                if (valid <= payload.size() - at + 1) length = valid;
            piece = length - 1;
        }
        BusFrame frame;
        frame.id = id;
        frame.fd = fd;
        frame.flags = flags;
        frame.len = static_cast<uint8_t>(piece + 1);
        std::copy(payload.begin() + at, payload.begin() + at + piece, frame.data + 1);
        frames.push_back(frame);
        at += piece;
    }
    // A message that fits one frame keeps the first byte a new BusFrame has. Otherwise the byte is
    // 0x80, the segment's place in bits 5 and 6, and a count from 1 in the low five bits: three
    // segments start with 0x81, 0xA2 and 0xC3. The count wraps, so the 32nd segment carries 0 and
    // the 37th carries 5.
    if (frames.size() > 1) {
        for (size_t i = 0; i < frames.size(); ++i) {
            const uint8_t type = i == 0 ? 0 : (i + 1 == frames.size() ? 2 : 1);
            frames[i].data[0] = static_cast<uint8_t>(0x80 | (type << 5) | ((i + 1) & 0x1F));
        }
    }
    return frames;
}

// At most the 253 bytes that a Modbus RTU message carries after its address.
std::vector<uint8_t> Payload(Random& random, size_t at_least) {
    std::vector<uint8_t> payload(at_least + random.Below(static_cast<uint32_t>(253 - at_least + 1)));
    for (uint8_t& byte : payload) byte = static_cast<uint8_t>(random.Below(256));
    return payload;
}

// One parameter set. Settings that a row leaves out keep their defaults, so a row names only what
// sets it apart.
struct RoundTripRow {
    const char* name;
    Settings settings;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundTripRow; without it a failure would print the row as raw bytes.
void PrintTo(const RoundTripRow& row, std::ostream* out) { *out << row.name; }

// GoogleTest makes this part of the test's name, so row names must be unique within a suite and
// use only letters, digits and underscores.
std::string RowName(const testing::TestParamInfo<RoundTripRow>& info) { return info.param.name; }

// ---- library encode -> simulator decode ----

// A frame the mode carries to the bus, and the frames the converter makes
// of its bytes.
BusFrame TransmitCase(const ConverterConfig& config, Random& random, std::vector<BusFrame>& expected) {
    const bool fd = Fd(config);
    BusFrame frame;
    switch (static_cast<ForwardMode>(config.forward.mode)) {
        case ForwardMode::kTransparent: {
            // Only the data crosses the line; the converter names the frame.
            frame = Made(random.Identifier(random.Coin()), fd, random.Coin(), Length(config, random, 1), random);
            BusFrame bus = frame;
            // The drawn identifier and flag are expected to vanish. The configured identifier is
            // cut to the width of its format: 0x1ABCDEF stays whole when extended but would become
            // 0x5EF as a standard one.
            bus.id = (config.can.can_id & (ConfiguredExtended(config) ? 0x1FFFFFFFu : 0x7FFu)) |
                     (ConfiguredExtended(config) ? kIdExtended : 0);
            bus.flags = ConfiguredFlags(config);
            expected = {bus};
            break;
        }
        case ForwardMode::kTransparentWithId: {
            const size_t bytes = IdBytes(config);
            // With no identifier bytes on the line the converter uses its configured identifier,
            // so the frame is given that one from the start. It is not masked here, so can_id must
            // already fit the format.
            const uint32_t id = bytes == 0 ? config.can.can_id | (ConfiguredExtended(config) ? kIdExtended : 0)
                                           : random.Identifier(ConfiguredExtended(config), bytes);
            // Without identifier bytes an empty frame would put nothing on the line, hence at
            // least one data byte; with them, length 0 is a valid case.
            frame = Made(id, fd, random.Coin(), Length(config, random, bytes == 0 ? 1 : 0), random);
            BusFrame bus = frame;
            bus.flags = ConfiguredFlags(config);
            expected = {bus};
            break;
        }
        case ForwardMode::kFormatConversion: {
            // CAN FD has no remote frames, so only classic rows draw them.
            const bool remote = !fd && random.Coin();
            uint32_t id = random.Identifier(random.Coin()) | (remote ? kIdRemote : 0);
            frame = Made(id, fd, random.Coin(), remote ? 0 : Length(config, random), random);
            // The length is set after Made, which was given 0, so that the request has a length of
            // 0 to 8 but no random data.
            if (remote) frame.len = static_cast<uint8_t>(random.Below(9));
            // A classic frame of 8 bytes may carry a raw DLC of 9 to 15, and the mode is expected
            // to preserve it. The field has meaning only at length 8.
            if (!fd && !remote && frame.len == 8 && random.Coin()) frame.len8_dlc = static_cast<uint8_t>(9 + random.Below(7));
            expected = {frame};
            break;
        }
        // Modbus has its own suites, since one frame is not a whole message there; this case
        // leaves `expected` empty.
        case ForwardMode::kModbus:
            break;
    }
    return frame;
}

class LibraryToSimulator : public testing::TestWithParam<RoundTripRow> {};

TEST_P(LibraryToSimulator, FramesArriveOnTheBus) {
    const ConverterConfig config = Config(GetParam().settings);
    Library library(config);
    Random random;
    for (int i = 0; i < kFramesPerRow; ++i) {
        std::vector<BusFrame> expected;
        const BusFrame frame = TransmitCase(config, random, expected);
        std::vector<uint8_t> line;
        // A failed encode ends the row, as there are no bytes to compare; a mismatch below is
        // recorded and the next frame still runs.
        ASSERT_TRUE(library.Encode(frame, line)) << tools::FormatFrame(frame);
        EXPECT_EQ(FromLine(line.data(), line.size(), config), expected) << tools::FormatFrame(frame);
    }
}

// Offsets here may lie beyond the data, as 12 does on classic CAN: TransmitCase draws lengths
// without regard to the offset, so short frames test that placement too.
INSTANTIATE_TEST_SUITE_P(
    Rows, LibraryToSimulator,
    testing::Values(RoundTripRow{"transparent", {.mode = 1}},
                    RoundTripRow{"transparent_extended", {.mode = 1, .format = 1, .can_id = 0x1ABCDEF}},
                    RoundTripRow{"transparent_fd", {.mode = 1, .type = 1}},
                    RoundTripRow{"transparent_fd_no_brs", {.mode = 1, .type = 1, .brs = 0}},
                    RoundTripRow{"with_id", {.mode = 2}},
                    RoundTripRow{"with_id_four_at_three", {.mode = 2, .format = 1, .id_len = 4, .id_offset = 3}},
                    RoundTripRow{"with_id_one_past_data", {.mode = 2, .id_len = 1, .id_offset = 12}},
                    RoundTripRow{"with_id_none", {.mode = 2, .id_len = 0}},
                    RoundTripRow{"with_id_fd", {.mode = 2, .type = 1, .id_offset = 5}},
                    RoundTripRow{"with_id_fd_extended", {.mode = 2, .type = 1, .format = 1, .id_len = 6, .id_offset = 30}},
                    RoundTripRow{"format", {.mode = 3}},
                    RoundTripRow{"format_fd", {.mode = 3, .type = 1}}),
    RowName);

// Kept apart from LibraryToSimulator because several frames here make one line, not one frame
// each.
class ModbusLibraryToSimulator : public testing::TestWithParam<RoundTripRow> {};

TEST_P(ModbusLibraryToSimulator, MessagesArriveAsTheirSegments) {
    const ConverterConfig config = Config(GetParam().settings);
    Library library(config);
    Random random;
    for (int i = 0; i < kFramesPerRow / 4; ++i) {
        // The identifier stands for the Modbus address, which is a single byte, so it stays below
        // 256 even in extended format.
        const uint32_t id = random.Below(256) | (ConfiguredExtended(config) ? kIdExtended : 0);
        // The library sends a whole frame only with two payload bytes or more.
        const std::vector<BusFrame> segments = Segments(id, Fd(config), ConfiguredFlags(config), Payload(random, 2));
        // Shared by all segments of a message: for three segments it must be empty after the first
        // two and filled after the third.
        std::vector<uint8_t> line;
        for (size_t s = 0; s < segments.size(); ++s) {
            ASSERT_TRUE(library.Encode(segments[s], line)) << "segment " << s;
            ASSERT_EQ(line.empty(), s + 1 < segments.size()) << "only the last segment sends";
        }
        EXPECT_EQ(FromLine(line.data(), line.size(), config), segments);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ModbusLibraryToSimulator,
                         testing::Values(RoundTripRow{"classic", {.mode = 4}},
                                         RoundTripRow{"classic_extended", {.mode = 4, .format = 1}},
                                         RoundTripRow{"fd", {.mode = 4, .type = 1}},
                                         RoundTripRow{"fd_extended_no_brs", {.mode = 4, .type = 1, .brs = 0, .format = 1}}),
                         RowName);

// ---- simulator encode -> library decode ----

BusFrame ReceiveCase(const ConverterConfig& config, Random& random, std::vector<BusFrame>& expected) {
    const bool fd = Fd(config);
    BusFrame frame;
    switch (static_cast<ForwardMode>(config.forward.mode)) {
        case ForwardMode::kTransparent: {
            if (config.forward.can_info_enable == 0) {
                // Without an information byte the library takes format and
                // bit-rate switch from its settings.
                frame = Made(random.Identifier(ConfiguredExtended(config)), fd, ConfiguredFlags(config),
                             Length(config, random), random);
                // Length 0 is drawn as well, and an empty frame is still expected to arrive as one
                // frame.
                expected = {frame};
                break;
            }
            const bool remote = !fd && random.Coin();
            frame = Made(random.Identifier(random.Coin()) | (remote ? kIdRemote : 0), fd, random.Coin(),
                         Length(config, random), random);
            // A remote frame is drawn with a random length and data, but its expectation is built
            // anew from the identifier, so neither is expected to come through.
            BusFrame delivered = frame;
            if (remote) delivered = tools::Remote(frame.id & ~kIdRemote, 0);  // no data bytes on the line
            expected = {delivered};
            break;
        }
        case ForwardMode::kTransparentWithId: {
            const size_t bytes = IdBytes(config);
            // With no identifier on the line the library has none to report, so the expected one
            // is 0 with only the configured format bit; in the other direction the configured
            // identifier takes this place.
            const uint32_t id = bytes == 0 ? (ConfiguredExtended(config) ? kIdExtended : 0)
                                           : random.Identifier(ConfiguredExtended(config), bytes);
            // The library finds the identifier at its offset, so the data
            // must reach it; a frame of no bytes at all is not sent.
            const uint8_t at_least = static_cast<uint8_t>(std::max<size_t>(config.forward.can_id_offset, bytes == 0));
            // The offset must not exceed 8 on classic CAN, where Length could not satisfy it.
            // Offset 8 forces full frames; offset 12 on CAN FD leaves 12 to 64.
            frame = Made(id, fd, ConfiguredFlags(config), Length(config, random, at_least), random);
            expected = {frame};
            break;
        }
        case ForwardMode::kFormatConversion: {
            // A frame keeps its length: the record's DLC code carries it.
            const bool remote = !fd && random.Coin();
            frame = Made(random.Identifier(random.Coin()) | (remote ? kIdRemote : 0), fd, random.Coin(),
                         remote ? 0 : Length(config, random), random);
            if (remote) frame.len = static_cast<uint8_t>(random.Below(9));
            BusFrame delivered = frame;
            delivered.len = fd ? FdEffectiveLength(frame.len) : std::min<uint8_t>(frame.len, 8);
            expected = {delivered};
            break;
        }
        case ForwardMode::kModbus:
            break;
    }
    return frame;
}

class SimulatorToLibrary : public testing::TestWithParam<RoundTripRow> {};

TEST_P(SimulatorToLibrary, FramesArriveAtTheApplication) {
    const ConverterConfig config = Config(GetParam().settings);
    Library library(config);
    Random random;
    // ToLine takes this for every mode, although no row of this suite sends Modbus segments.
    ModbusAssembly assembly;
    for (int i = 0; i < kFramesPerRow; ++i) {
        std::vector<BusFrame> expected;
        const BusFrame frame = ReceiveCase(config, random, expected);
        const std::vector<uint8_t> line = ToLine(frame, config, assembly);
        std::vector<BusFrame> got;
        EXPECT_TRUE(library.Decode(line, got));
        EXPECT_EQ(got, expected) << tools::FormatFrame(frame);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SimulatorToLibrary,
    testing::Values(RoundTripRow{"transparent", {.mode = 1}},
                    RoundTripRow{"transparent_extended", {.mode = 1, .format = 1}},
                    RoundTripRow{"transparent_information", {.mode = 1, .info = 1}},
                    RoundTripRow{"transparent_fd", {.mode = 1, .type = 1}},
                    RoundTripRow{"transparent_fd_extended_no_brs", {.mode = 1, .type = 1, .brs = 0, .format = 1}},
                    RoundTripRow{"transparent_fd_information", {.mode = 1, .type = 1, .info = 1}},
                    RoundTripRow{"with_id", {.mode = 2}},
                    RoundTripRow{"with_id_four_at_three", {.mode = 2, .format = 1, .id_len = 4, .id_offset = 3}},
                    RoundTripRow{"with_id_one_at_eight", {.mode = 2, .id_len = 1, .id_offset = 8}},
                    RoundTripRow{"with_id_none", {.mode = 2, .id_len = 0}},
                    RoundTripRow{"with_id_fd", {.mode = 2, .type = 1, .id_offset = 5}},
                    RoundTripRow{"with_id_fd_extended", {.mode = 2, .type = 1, .format = 1, .id_len = 6, .id_offset = 12}},
                    RoundTripRow{"format", {.mode = 3}},
                    RoundTripRow{"format_fd", {.mode = 3, .type = 1}}),
    RowName);

class ModbusSimulatorToLibrary : public testing::TestWithParam<RoundTripRow> {};

TEST_P(ModbusSimulatorToLibrary, MessagesArriveAsTheirSegments) {
    const ConverterConfig config = Config(GetParam().settings);
    Library library(config);
    Random random;
    // Collects segments across ToLine calls, and across messages too, so each message must leave
    // it ready for the next.
    ModbusAssembly assembly;
    for (int i = 0; i < kFramesPerRow / 4; ++i) {
        const uint32_t id = random.Below(256) | (ConfiguredExtended(config) ? kIdExtended : 0);
        const std::vector<uint8_t> payload = Payload(random, 1);
        const std::vector<BusFrame> segments = Segments(id, Fd(config), ConfiguredFlags(config), payload);
        std::vector<uint8_t> line;
        // Each call replaces `line`, so only what the last segment returns is decoded; that must
        // be the whole message.
        for (const BusFrame& segment : segments) line = ToLine(segment, config, assembly);
        std::vector<BusFrame> got;
        ASSERT_TRUE(library.Decode(line, got)) << "the checksum is the library's";
        if (!Fd(config)) {
            EXPECT_EQ(got, segments);
            continue;
        }
        // On CAN FD the library pads a last piece of 8 to 10 bytes to a
        // 12-byte frame; everything else is cut as the converter cuts it.
        std::vector<uint8_t> carried;
        // Only the payload is joined, without each frame's head byte, because the two sides may
        // cut differently. A rest of 8 bytes is 7 and 1 for Segments, in frames of 8 and 2, but
        // one padded frame of 12 for the library.
        for (const BusFrame& frame : got) carried.insert(carried.end(), frame.data + 1, frame.data + frame.len);
        // Must stop the test on failure: the subtraction below is unsigned and would wrap, and the
        // comparisons after it would run past the end of `carried`.
        ASSERT_GE(carried.size(), payload.size());
        // The worst case is a last piece of 8 bytes: with its head byte it takes 9 of 12, which
        // leaves 3 of padding.
        EXPECT_LE(carried.size() - payload.size(), 3u);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), carried.begin()));
        // Whatever follows the payload has to be zero, so that padding cannot be taken for message
        // bytes.
        EXPECT_TRUE(std::all_of(carried.begin() + payload.size(), carried.end(), [](uint8_t b) { return b == 0; }));
    }
}

// The same four rows as in the opposite Modbus suite, so each of these settings is tried in both
// directions.
INSTANTIATE_TEST_SUITE_P(Rows, ModbusSimulatorToLibrary,
                         testing::Values(RoundTripRow{"classic", {.mode = 4}},
                                         RoundTripRow{"classic_extended", {.mode = 4, .format = 1}},
                                         RoundTripRow{"fd", {.mode = 4, .type = 1}},
                                         RoundTripRow{"fd_extended_no_brs", {.mode = 4, .type = 1, .brs = 0, .format = 1}}),
                         RowName);

}  // namespace
}  // namespace taverlin::sim
