// The line model on a fake clock: character times, the converter's buffer
// with its drops, the bus load's schedule and its numbered frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/can_text.h"
#include "common/fd_dlc.h"
#include "sim/line_model/bus_load.h"
#include "sim/line_model/character_clock.h"
#include "sim/line_model/line_model.h"
#include "sim/line_model/load_pattern.h"
#include "sim/line_model/uart_input.h"
#include "sim/line_model/uart_output.h"

namespace taverlin::sim {
namespace {

UartSettings Uart(uint32_t baud, uint16_t databit = 8, uint16_t parity = 0, uint16_t stopbit = 1) {
    UartSettings uart;
    uart.baud = baud;
    uart.databit = databit;
    uart.parity = parity;
    uart.stopbit = stopbit;
    return uart;
}

// The clock counts from the start of its run; the character arithmetic
// itself has its table with the library's.
struct ClockRow {
    const char* name;
    uint32_t baud;
    uint32_t bits;
    uint64_t character;
    int64_t left_at_ns;  // from a run begun at 1000 ns
};

void PrintTo(const ClockRow& row, std::ostream* out) { *out << row.name; }

class Characters : public testing::TestWithParam<ClockRow> {};

// LeftAt turns a character's index into a time and LeftBy turns a time into a count, so the two
// must agree to the nanosecond. A character that leaves exactly at the asked time counts as gone,
// hence the index plus one there and the bare index one nanosecond before.
TEST_P(Characters, LeaveAtTheirTime) {
    const ClockRow& row = GetParam();
    CharacterClock clock(row.baud, row.bits);
    clock.Begin(1000);
    EXPECT_EQ(clock.LeftAt(row.character), row.left_at_ns);
    EXPECT_EQ(clock.LeftBy(row.left_at_ns), row.character + 1) << "left at its time";
    EXPECT_EQ(clock.LeftBy(row.left_at_ns - 1), row.character) << "not a nanosecond earlier";
    EXPECT_EQ(clock.LeftBy(1000), 0u) << "nothing at the start";
    EXPECT_EQ(clock.LeftBy(0), 0u) << "nothing before it";
}

// Character 0 of the second row takes 11 / 9600 s = 1145833.3 ns. Rounding up puts its end at
// 1145834, so a character is not reported before its last bit is through.
INSTANTIATE_TEST_SUITE_P(
    Rows, Characters,
    testing::Values(
        // 13 x 10 bits / 115200 = 1.1284722 ms, rounded up.
        ClockRow{"record_at_115200_8n1", 115200, 10, 12, 1000 + 1128473},
        ClockRow{"parity_and_two_stop_bits", 9600, 11, 0, 1000 + 1145834}),
    [](const auto& info) { return info.param.name; });

// The model's characters have the bits the port opens the line with, not
// the configured number of stop bits that the frame gap counts.
TEST(LineModelClock, StopBitsAsThePortOpens) {
    for (const auto& [stopbit, bits] : {std::pair<uint16_t, const char*>{3, "10 bits"}, {0, "10 bits"}, {2, "11 bits"}}) {
        const LineModel model(Uart(9600, 8, 0, stopbit), LoadSettings{}, 0);
        EXPECT_NE(model.Describe().find(bits), std::string::npos) << "stopbit " << stopbit << ": " << model.Describe();
    }
}

// One step of the converter's transmitter: at `at_ns` offer a burst of
// `offer` bytes (0: none), then take what has left.
struct Step {
    int64_t at_ns;
    size_t offer;
    // Whether Offer takes the burst, all of it or nothing; not looked at when `offer` is 0.
    bool kept;
    size_t left_total;  // bytes taken from the line so far
};

struct OutputRow {
    const char* name;
    uint32_t baud;
    size_t buffer;
    std::vector<Step> steps;
    // Counts of bursts, not bytes: two bursts of 13 that have left give sent = 2.
    LineCounts counts;
};

void PrintTo(const OutputRow& row, std::ostream* out) { *out << row.name; }

class Output : public testing::TestWithParam<OutputRow> {};

// Each step offers before it takes, so Offer has to work out for itself which bytes have left by
// then. With 26 bytes in a buffer of 26, one more is refused at 0 but kept at 100000, when the
// first byte has just gone and TakeLeft has not yet been called for that time. An empty buffer is
// the exception to the limit: it takes 20 bytes into room for 8, and refuses the next byte while
// they drain.
TEST_P(Output, BuffersPacesAndDrops) {
    const OutputRow& row = GetParam();
    UartOutput output(CharacterClock(row.baud, 10), row.buffer);
    std::vector<uint8_t> line;
    uint8_t next = 0;
    for (const Step& step : row.steps) {
        if (step.offer != 0) {
            std::vector<uint8_t> burst(step.offer);
            for (uint8_t& byte : burst) byte = next++;
            EXPECT_EQ(output.Offer(burst, step.at_ns), step.kept) << "at " << step.at_ns;
            // A dropped burst gives its values back, so the bytes that reach the line count up
            // without a hole. Bytes of a refused burst that got through would show as repeated
            // values in the check below.
            if (!step.kept) next = static_cast<uint8_t>(next - step.offer);
        }
        output.TakeLeft(step.at_ns, line);
        EXPECT_EQ(line.size(), step.left_total) << "at " << step.at_ns;
    }
    for (size_t i = 0; i < line.size(); ++i) ASSERT_EQ(line[i], static_cast<uint8_t>(i)) << "kept bytes in order";
    const LineCounts counts = output.counts();
    EXPECT_EQ(counts.offered, row.counts.offered);
    EXPECT_EQ(counts.dropped, row.counts.dropped);
    EXPECT_EQ(counts.sent, row.counts.sent);
    EXPECT_EQ(counts.waiting, row.counts.waiting);
}

// 100000 baud, 10 bits: a character every 100 us.
INSTANTIATE_TEST_SUITE_P(
    Rows, Output,
    testing::Values(
        OutputRow{"bytes_leave_one_character_apart",
                  100000, 64,
                  {{0, 13, true, 0}, {99999, 0, true, 0}, {100000, 0, true, 1}, {650000, 0, true, 6},
                   {1300000, 0, true, 13}},
                  {1, 0, 1, 0}},
        OutputRow{"back_to_back_while_busy",
                  100000, 64,
                  {{0, 13, true, 0}, {500000, 13, true, 5}, {2600000, 0, true, 26}},
                  {2, 0, 2, 0}},
        OutputRow{"full_buffer_drops_the_burst",
                  100000, 26,
                  {{0, 13, true, 0}, {0, 13, true, 0}, {0, 13, false, 0}, {1300000, 0, true, 13},
                   {1300000, 13, true, 13}, {3900000, 0, true, 39}},
                  {4, 1, 3, 0}},
        OutputRow{"bytes_that_left_free_their_room",
                  100000, 26,
                  {{0, 13, true, 0}, {0, 13, true, 0}, {0, 1, false, 0}, {100000, 1, true, 1},
                   {2700000, 0, true, 27}},
                  {4, 1, 3, 0}},
        OutputRow{"an_idle_line_starts_afresh",
                  100000, 64,
                  {{0, 2, true, 0}, {5000000, 0, true, 2}, {9000000, 2, true, 2}, {9100000, 0, true, 3},
                   {9200000, 0, true, 4}},
                  {2, 0, 2, 0}},
        OutputRow{"an_empty_buffer_takes_an_oversized_burst",
                  100000, 8,
                  {{0, 20, true, 0}, {100000, 1, false, 1}, {2000000, 0, true, 20}},
                  {2, 1, 1, 0}},
        OutputRow{"a_late_look_takes_all_that_left",
                  100000, 64,
                  {{0, 13, true, 0}, {0, 13, true, 0}, {10000000, 0, true, 26}},
                  {2, 0, 2, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(Output, WakesForAGroupOfCharacters) {
    // 921600 baud: nine characters take about 100 us.
    UartOutput output(CharacterClock(921600, 10), 256);
    EXPECT_EQ(output.NextLeaves(), -1);
    output.Offer(std::vector<uint8_t>(69), 0);
    // The wake-up is for the ninth waiting byte, index 8, and not for the first, so one wake-up
    // serves a group.
    EXPECT_EQ(output.NextLeaves(), CharacterClock(921600, 10).LeftAt(8));
    std::vector<uint8_t> line;
    output.TakeLeft(740000, line);
    EXPECT_EQ(line.size(), 68u);
    // Nine further on would be index 76, where there is no byte; the wake-up is cut back to the
    // last one waiting.
    EXPECT_EQ(output.NextLeaves(), CharacterClock(921600, 10).LeftAt(68)) << "the last byte, not past it";
}

TEST(Output, CountsHowLateItWasServed) {
    UartOutput output(CharacterClock(100000, 10), 64);
    output.Offer(std::vector<uint8_t>(13), 0);
    std::vector<uint8_t> line;
    output.TakeLeft(300000, line);
    EXPECT_EQ(output.counts().latest_ns, 200000) << "the first byte was due at 100 us";
    output.TakeLeft(400000, line);
    EXPECT_EQ(output.counts().latest_ns, 200000) << "the fourth byte was taken at its time";
}

// Room tells how many bytes of the run have crossed by a time, less those already reported with
// Took. A run begins with Seen and ends with a Took whose second argument is true.
TEST(Input, BytesCrossOneCharacterApart) {
    UartInput input(CharacterClock(115200, 10));
    EXPECT_TRUE(input.Idle());
    EXPECT_EQ(input.Room(1000000), 0u) << "nothing is taken while idle";
    input.Seen(0);
    EXPECT_EQ(input.Room(86805), 0u);
    EXPECT_EQ(input.Room(86806), 1u);
    // Six characters end at 520833.3 ns. Times are worked out from the start of the run; six
    // rounded steps of 86806 would come to 520836, too late for the sixth byte.
    EXPECT_EQ(input.Room(520834), 6u);
    input.Took(6, false);
    EXPECT_EQ(input.NextDue(), 607639) << "the seventh byte";
    EXPECT_EQ(input.Room(1128473), 7u);
    input.Took(7, false);
    // Bytes seen during a run must not start it again. The 14th character ends at 1215278 ns, just
    // before the time asked for below, so one byte has room; a restart at 5 ms would leave none.
    input.Seen(5000000);
    EXPECT_EQ(input.Room(1128473 + 86806), 1u) << "a run goes on until the waiting bytes run out";
    input.Took(0, true);
    EXPECT_TRUE(input.Idle());
    EXPECT_EQ(input.NextDue(), -1);
    input.Seen(5000000);
    EXPECT_EQ(input.Room(5000000 + 86806), 1u) << "the next run starts when bytes are seen";
}

TEST(BusLoad, FramesAtTheirTimeWithoutDrift) {
    BusLoad load(3, false, load::Pattern::kUniform, 1000, -1);
    tools::BusFrame frame;
    EXPECT_EQ(load.NextDue(), 1000);
    ASSERT_TRUE(load.Take(1000, frame));
    EXPECT_EQ(load.NextDue(), 1000 + 333333333);
    EXPECT_FALSE(load.Take(1000 + 333333332, frame));
    // Taken late, the frames still keep the schedule of the start.
    int64_t now = int64_t{10} * 1000000000 + 1000;
    while (load.Take(now, frame)) {}
    EXPECT_EQ(load.offered(), 31u);
    // The due time comes from the frame's number: 31 / 3 s is 10333333333 ns. Adding a rounded
    // step of 333333333 for each frame would give 10333333323, already 10 ns early.
    EXPECT_EQ(load.NextDue(), 1000 + int64_t{10} * 1000000000 + 333333333);
}

TEST(BusLoad, EndsAtItsStop) {
    BusLoad load(1000, true, load::Pattern::kUniform, 0, 5000000);
    tools::BusFrame frame;
    // 2^40 ns is about 18 minutes, so it is the stop that ends the loop. Frames are due at 0, 1,
    // 2, 3 and 4 ms; the one due at 5 ms, the stop itself, is not offered.
    while (load.Take(int64_t{1} << 40, frame)) {}
    EXPECT_EQ(load.offered(), 5u);
    EXPECT_TRUE(load.Over());
    // The Take that failed must leave `frame` alone, as these checks read the last frame it
    // filled, number 4.
    EXPECT_TRUE(frame.fd);
    EXPECT_EQ(frame.len, 64);
    EXPECT_EQ(load::SequenceOf(frame.data), 4u);
    EXPECT_TRUE(load::Intact(frame.id, frame.data, frame.len));
}

// Frame 16 of the mixed pattern is classic, 7 bytes, extended; frame 12 is
// CAN FD, 64 bytes, standard; frame 8, CAN FD of 20 bytes.
struct PatternRow {
    const char* name;
    load::Pattern pattern;
    uint32_t n;
    // The length the frame is filled to and checked with. The mixed pattern fixes a length for
    // each number, so a different length is damage by itself.
    size_t length;
    size_t flip;  // the data byte to change, or the length for none
    uint32_t id_change;
    bool intact;
};

void PrintTo(const PatternRow& row, std::ostream* out) { *out << row.name; }

class Pattern : public testing::TestWithParam<PatternRow> {};

TEST_P(Pattern, ShowsADamagedFrame) {
    const PatternRow& row = GetParam();
    uint8_t data[64];
    load::Fill(row.n, data, row.length, row.pattern);
    if (row.flip < row.length) data[row.flip] ^= 0x10;
    EXPECT_EQ(load::Intact(load::IdentifierOf(row.n, row.pattern) ^ row.id_change, data, row.length, row.pattern),
              row.intact);
}

constexpr load::Pattern kUniform = load::Pattern::kUniform;
constexpr load::Pattern kMixed = load::Pattern::kMixed;
// Filled in high byte first, so data byte 3 holds 0x04 and the row that flips it turns the number
// into 0x01020314. The rest of the frame then no longer fits it.
constexpr uint32_t kNumber = 0x01020304;

INSTANTIATE_TEST_SUITE_P(
    Rows, Pattern,
    testing::Values(PatternRow{"classic_whole", kUniform, kNumber, 8, 8, 0, true},
                    PatternRow{"fd_whole", kUniform, kNumber, 64, 64, 0, true},
                    PatternRow{"last_fd_byte", kUniform, kNumber, 64, 63, 0, false},
                    PatternRow{"first_pattern_byte", kUniform, kNumber, 8, 4, 0, false},
                    PatternRow{"number_byte", kUniform, kNumber, 8, 3, 0, false},
                    PatternRow{"identifier", kUniform, kNumber, 8, 8, 1, false},
                    PatternRow{"too_short_to_carry_a_number", kUniform, kNumber, 3, 3, 0, false},
                    PatternRow{"mixed_classic_extended_whole", kMixed, 16, 7, 7, 0, true},
                    PatternRow{"mixed_fd_whole", kMixed, 12, 64, 64, 0, true},
                    PatternRow{"mixed_hashed_byte", kMixed, 12, 64, 40, 0, false},
                    PatternRow{"mixed_extended_identifier", kMixed, 16, 7, 7, 0x10000000, false},
                    PatternRow{"mixed_classic_with_a_byte_too_many", kMixed, 16, 8, 8, 0, false},
                    PatternRow{"mixed_classic_cut_short", kMixed, 16, 6, 6, 0, false},
                    PatternRow{"mixed_fd_whole_of_twenty", kMixed, 8, 20, 20, 0, true},
                    PatternRow{"mixed_fd_padded_to_the_record", kMixed, 8, 64, 64, 0, false},
                    PatternRow{"mixed_fd_short_of_its_length", kMixed, 8, 16, 16, 0, false}),
    [](const auto& info) { return info.param.name; });

// What a receiver could get wrong about the mixed frames is their kind,
// length and identifier format: the load must offer every combination.
TEST(BusLoad, MixedOffersEveryShapeInBothFormats) {
    BusLoad load(1000, true, load::Pattern::kMixed, 0, -1);
    std::set<std::tuple<bool, int, bool>> shapes;
    tools::BusFrame frame;
    // `offered` already counts the frame in hand, so the body sees frames 0 to 38, three times the
    // 13 shapes: five classic lengths, 4 to 8, and eight CAN FD ones, 8 to 64.
    while (load.Take(int64_t{1} << 40, frame) && load.offered() <= 3 * 13) {
        EXPECT_TRUE(frame.fd ? tools::IsFdLength(frame.len) && frame.len >= 8 : frame.len >= 4 && frame.len <= 8);
        // An extended identifier must be too large for 11 bits; one that would fit could lose its
        // format on the way without its value showing it.
        EXPECT_EQ(tools::IsExtended(frame), tools::Identifier(frame) > tools::kStandardIdMask);
        EXPECT_TRUE(load::Intact(tools::Identifier(frame), frame.data, frame.len, load::Pattern::kMixed))
            << tools::FormatFrame(frame);
        shapes.insert({frame.fd, frame.len, tools::IsExtended(frame)});
    }
    EXPECT_EQ(shapes.size(), 2u * 13) << "classic DLC 4-8 and CAN FD codes 8-15, standard and extended";
}

// Bytes that look like data: every value turns up about as often, zeros
// come alone, and no frame's bytes climb in steps.
TEST(Pattern, MixedBytesLookRandom) {
    constexpr uint32_t kFrames = 13 * 1000;
    std::vector<uint32_t> seen(256);
    size_t longest_zeros = 0;
    size_t counted = 0;
    for (uint32_t n = 0; n < kFrames; ++n) {
        const load::Shape shape = load::MixedShape(n);
        uint8_t data[64];
        load::Fill(n, data, shape.length, load::Pattern::kMixed);
        std::set<int> steps;
        // The first four bytes are the number and count up by design, so the statistics begin
        // behind them. `zeros` starts anew with each frame, while `counted` runs on over all of
        // them.
        for (size_t i = 4, zeros = 0; i < shape.length; ++i, ++counted) {
            ++seen[data[i]];
            zeros = data[i] == 0 ? zeros + 1 : 0;
            longest_zeros = std::max(longest_zeros, zeros);
            if (i > 4) steps.insert((data[i] - data[i - 1] + 256) % 256);
        }
        if (shape.length >= 8) {
            EXPECT_GT(steps.size(), 1u) << "frame " << n;
        }
    }
    const double expected = counted / 256.0;
    for (size_t value = 0; value < seen.size(); ++value) {
        EXPECT_GT(seen[value], expected * 0.8) << value;
        EXPECT_LT(seen[value], expected * 1.2) << value;
    }
    EXPECT_LE(longest_zeros, 2u);
}

TEST(Pattern, TallyCountsGapsAsFineAndRepeatsAsOutOfOrder) {
    load::Tally tally;
    // From 1 to 5 and from 4 to 9 numbers are missing, which is no fault in the order. The second
    // 5 and the 4 do not go past the 5 before them, and make the two out of order.
    for (const uint32_t n : {0u, 1u, 5u, 5u, 4u, 9u}) {
        uint8_t data[8];
        load::Fill(n, data, 8);
        tally.Add(load::IdentifierOf(n), data, 8);
    }
    uint8_t cut[8];
    load::Fill(10, cut, 8);
    // Cut to 3 bytes, the frame has no whole number, and the next one has an identifier that is
    // not frame 10's. Both count as received and damaged but leave `out_of_order` as it is.
    tally.Add(load::IdentifierOf(10), cut, 3);
    tally.Add(0x123, cut, 8);
    EXPECT_EQ(tally.received, 8u);
    EXPECT_EQ(tally.out_of_order, 2u);
    EXPECT_EQ(tally.damaged, 2u);
}

TEST(Pattern, FrameOneAsDocumented) {
    uint8_t data[8];
    load::Fill(1, data, 8);
    EXPECT_EQ(load::IdentifierOf(1), 0x125u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 8), (std::vector<uint8_t>{0, 0, 0, 1, 0x0B, 0x0C, 0x0D, 0x0E}));
}

// Reads the digits behind `latest_us=`, which is 10 characters long. The report must contain it,
// as the result of find is not checked.
std::string Latest(const std::string& report) {
    const size_t at = report.find("latest_us=") + 10;
    return report.substr(at, report.find_first_not_of("0123456789", at) - at);
}

TEST(LineModel, ReportsOnceASecondAndWhenTheLoadIsOver) {
    LineModel model(Uart(115200), LoadSettings{10, 2, 0, false}, 0);
    std::string text;
    EXPECT_FALSE(model.TakeReport(999999999, text));
    std::vector<uint8_t> line;
    std::vector<std::string> reports;
    // Each round offers the frames that are due, takes what has left and then asks for a report,
    // so the report at 1 s already counts the frame due at 1 s as offered while its 13 bytes still
    // wait.
    for (int64_t now = 0; now <= int64_t{3} * 1000000000; now += 1000000) {
        tools::BusFrame frame;
        while (model.TakeLoadFrame(now, frame)) model.Offer(std::vector<uint8_t>(13), now);
        model.TakeLeft(now, line);
        if (model.TakeReport(now, text)) reports.push_back(text);
    }
    // At 1 s, then at 2 s the load is over and its last record has left.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.front(), "offered=11 sent=10 dropped=0 waiting=1 latest_us=" + Latest(reports.front()) +
                                   " merged=0")
        << "frame 10 is due at 1 s";
    EXPECT_EQ(reports.back(), "offered=20 sent=20 dropped=0 waiting=0 latest_us=" + Latest(reports.back()) +
                                  " merged=0 (bus load over)");
    // A byte due at 1041.7 us is taken at the look at 2000 us, 958 us late; with a look each
    // millisecond no byte can wait a full one.
    EXPECT_LT(std::stoi(Latest(reports.back())), 1000) << "looked at once a millisecond";
    EXPECT_EQ(line.size(), 20u * 13);
}

TEST(LineModel, NeedsACharacterTime) {
    std::string error;
    EXPECT_TRUE(LineModel::Check(Uart(115200), error));
    EXPECT_FALSE(LineModel::Check(Uart(0), error));
    EXPECT_FALSE(LineModel::Check(Uart(9600, 9), error));
    EXPECT_NE(error.find("UART/baud"), std::string::npos);
}

}  // namespace
}  // namespace taverlin::sim
