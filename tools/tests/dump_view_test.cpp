// What taverlin-dump makes of the frames it prints, as tables against
// candump's documented behaviour (candump(1): "<can_id>:<can_mask> matches
// when <received_can_id> & mask == can_id & mask", "<can_id>~<can_mask>
// matches when ... != ...", "[j|J] join the given CAN filters - logical AND
// semantic", "When the can_id is 8 digits long the CAN_EFF_FLAG is set",
// "-t (timestamp: (a)bsolute/(d)elta/(z)ero/(A)bsolute w date)"), and the
// traffic statistics with the line's utilisation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>
#include <vector>

#include "dump_view/frame_filter.h"
#include "dump_view/line_seconds.h"
#include "dump_view/line_share.h"
#include "dump_view/time_stamp.h"
#include "dump_view/traffic_stats.h"
#include "test_frames.h"

namespace taverlin::tools {
namespace {

// One case of the table: `filters` goes to the filter as a single text, so a row with commas also
// covers the splitting of the list and the `j` in it.
struct FilterRow {
    // It also becomes the last part of the test's name, so it has to be unique in the table and
    // made of letters, digits and underscores.
    const char* name;
    const char* filters;
    BusFrame frame;
    bool passes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the row type's
// namespace. Without it a failing row would be printed as raw bytes.
void PrintTo(const FilterRow& row, std::ostream* out) { *out << row.name; }

class Filters : public testing::TestWithParam<FilterRow> {};

TEST_P(Filters, AsCandumpDocumentsThem) {
    FrameFilter filter;
    std::string error;
    // Stops here when the list is refused, since a verdict from a filter that took nothing would
    // say nothing about the row. The empty list of the first row has to be accepted too.
    ASSERT_TRUE(filter.Add(GetParam().filters, error)) << error;
    EXPECT_EQ(filter.Passes(GetParam().frame), GetParam().passes) << FormatFrame(GetParam().frame);
}

// Bit 31 of the identifier, under a name short enough for the table. A frame built without it is a
// standard one, even when its number equals an extended one's.
const uint32_t kExt = kIdExtended;

// Each verdict can be worked out by hand. For 120:7F0, 0x12F & 0x7F0 is 0x120 and passes, while
// 0x130 stays 0x130 and fails. For 400~7F0, 0x40A masks to 0x400, which is equal and so refused.
// With 100~700,200~700 the frame 0x1AB masks to 0x100: the first filter refuses it, the second
// lets it in, so it passes when any filter is enough and fails once `j` asks for both. 40000123
// has eight digits and becomes C0000123, which a standard remote frame, 40000123, does not match.
INSTANTIATE_TEST_SUITE_P(
    Rows, Filters,
    testing::Values(
        FilterRow{"none_passes_all", "", Frame(0x7FF, {}), true},
        FilterRow{"default_0_0", "0:0", Frame(0x1ABCDEF0 | kExt, {1}), true},
        FilterRow{"exact_standard", "123:7FF", Frame(0x123, {1}), true},
        FilterRow{"exact_other_id", "123:7FF", Frame(0x124, {1}), false},
        FilterRow{"mask_ignores_low_bits", "120:7F0", Frame(0x12F, {}), true},
        FilterRow{"mask_ignores_low_bits_outside", "120:7F0", Frame(0x130, {}), false},
        // The mask 7FF does not look at bit 31: an extended frame with the
        // same low bits passes, as on a SocketCAN socket.
        FilterRow{"sff_mask_passes_extended_with_same_low_bits", "123:7FF", Frame(0x1FFFF923 | kExt, {}), true},
        FilterRow{"eff_flag_in_mask_keeps_extended_out", "123:800007FF", Frame(0x123 | kExt, {}), false},
        FilterRow{"eff_flag_in_mask_lets_standard_in", "123:800007FF", Frame(0x123, {}), true},
        FilterRow{"rtr_flag_in_mask_keeps_remote_out", "123:C00007FF", Remote(0x123, 2), false},
        FilterRow{"rtr_flag_in_mask_lets_data_in", "123:C00007FF", Frame(0x123, {1}), true},
        // Eight digits make the identifier extended, bit 30 written or not.
        FilterRow{"rtr_flag_written_is_eight_digits_so_extended", "40000123:C00007FF", Remote(0x123 | kExt, 0), true},
        FilterRow{"rtr_flag_written_refuses_standard_remote", "40000123:C00007FF", Remote(0x123, 0), false},
        FilterRow{"remote_passes_without_rtr_in_mask", "123:7FF", Remote(0x123, 0), true},
        // Eight digits set CAN_EFF_FLAG in the identifier.
        FilterRow{"eight_digits_are_extended", "00000123:9FFFFFFF", Frame(0x123 | kExt, {}), true},
        FilterRow{"eight_digits_refuse_standard", "00000123:9FFFFFFF", Frame(0x123, {}), false},
        FilterRow{"eight_digits_without_flag_in_mask_match_both", "00000123:1FFFFFFF", Frame(0x123, {}), true},
        FilterRow{"three_digits_refuse_extended_with_flag_in_mask", "123:9FFFFFFF", Frame(0x123 | kExt, {}), false},
        FilterRow{"long_id_with_eff_bit_written", "80000123:80000FFF", Frame(0x1ABCD123 | kExt, {}), true},
        FilterRow{"inverted_outside", "400~7F0", Frame(0x500, {}), true},
        FilterRow{"inverted_inside", "400~7F0", Frame(0x40A, {}), false},
        FilterRow{"inverted_0_0_passes_nothing", "0~0", Frame(0x123, {}), false},
        FilterRow{"any_of_two_first", "100:700,200:700", Frame(0x1AB, {}), true},
        FilterRow{"any_of_two_second", "100:700,200:700", Frame(0x2AB, {}), true},
        FilterRow{"any_of_two_neither", "100:700,200:700", Frame(0x3AB, {}), false},
        FilterRow{"inverted_or_positive", "100~700,200:700", Frame(0x3AB, {}), true},
        FilterRow{"two_inverted_any_passes_all", "100~700,200~700", Frame(0x1AB, {}), true},
        FilterRow{"joined_inverted_outside_both", "100~700,200~700,j", Frame(0x3AB, {}), true},
        FilterRow{"joined_inverted_inside_one", "100~700,200~700,J", Frame(0x1AB, {}), false},
        FilterRow{"joined_positive_narrows", "j,100:700,123:7FF", Frame(0x123, {}), true},
        FilterRow{"joined_positive_refuses", "j,100:700,123:7FF", Frame(0x124, {}), false},
        FilterRow{"lower_case_hex", "7ff:7ff", Frame(0x7FF, {}), true},
        FilterRow{"fd_frame_has_no_remote_bit", "123:C00007FF", Fd(0x123, 1, {1}), true}),
    [](const auto& info) { return info.param.name; });

// A second list is appended to the first, and one match in either is enough. If Add replaced what
// was there, 0x100 would no longer pass.
TEST(Filters, SeveralListsAddUp) {
    FrameFilter filter;
    std::string error;
    ASSERT_TRUE(filter.Add("100:7FF", error)) << error;
    ASSERT_TRUE(filter.Add("200:7FF", error)) << error;
    EXPECT_TRUE(filter.Passes(Frame(0x100, {})));
    EXPECT_TRUE(filter.Passes(Frame(0x200, {})));
    EXPECT_FALSE(filter.Passes(Frame(0x300, {})));
}

// The monitor page shows the filter it applies in this form, and a list in
// this form reads back as the same filter.
TEST(Filters, WriteOneFormThatReadsBack) {
    FrameFilter filter;
    std::string error;
    ASSERT_TRUE(filter.Add("7ff:7f0,1abcdef0~1FFFFFFF,j", error)) << error;
    // The hex digits come out in upper case, but the identifier is shown as written: 7FF is not
    // reduced to the 7F0 that its mask leaves of it.
    EXPECT_EQ(filter.Text(), "7FF:7F0,1ABCDEF0~1FFFFFFF,j");
    FrameFilter again;
    ASSERT_TRUE(again.Add(filter.Text(), error)) << error;
    // Compares the written forms, which is enough here because the text carries the identifiers,
    // the masks, the inversion and the join.
    EXPECT_EQ(again.Text(), filter.Text());
    // A filter that holds nothing writes nothing, not the equivalent 0:0, so the empty text also
    // reads back as itself.
    EXPECT_EQ(FrameFilter().Text(), "");
}

TEST(Filters, MalformedOnesAreNamed) {
    // Covers a missing mask, a digit that is not hex, an empty half, nine digits, an empty item
    // after a comma and a wrong separator. An empty item is a fault only inside a list; a wholly
    // empty list is accepted, as the first row of the table shows.
    for (const char* text : {"123", "12G:7FF", "123:", ":7FF", "123456789:7FF", "123:7FF,", "123=7FF", "x"}) {
        FrameFilter filter;
        std::string error;
        EXPECT_FALSE(filter.Add(text, error)) << text;
        EXPECT_NE(error.find("is not ID:MASK or ID~MASK"), std::string::npos) << error;
    }
    FrameFilter filter;
    std::string error;
    // The valid 123:7FF stands first on purpose: it has been read by the time the fault is met, so
    // the check for emptiness below proves that a list is taken whole or not at all.
    EXPECT_FALSE(filter.Add("123:7FF,#FFFFFFFF", error));
    EXPECT_NE(error.find("no error frames"), std::string::npos) << error;
    EXPECT_TRUE(filter.empty()) << "a list with a fault adds nothing";
}

// `micros` and `printed` pair up by position. The order matters, because in the modes d and z a
// line depends on the stamps before it.
struct StampRow {
    const char* name;
    const char* mode;
    std::vector<uint64_t> micros;
    std::vector<std::string> printed;
};

void PrintTo(const StampRow& row, std::ostream* out) { *out << row.name; }

class Stamps : public testing::TestWithParam<StampRow> {
protected:
    // Dates in the table are UTC.
    void SetUp() override {
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // may no longer be valid after the environment changes.
        const char* zone = getenv("TZ");
        saved_ = zone != nullptr ? zone : "";
        // Tells an unset TZ from an empty one, which `saved_` alone cannot, so that TearDown puts
        // back exactly what was there.
        had_zone_ = zone != nullptr;
        setenv("TZ", "UTC", 1);
        // Makes the C library read TZ again; changing the variable alone does not promise that a
        // later conversion to local time sees it.
        tzset();
    }
    // Runs after a failed assertion as well, so a failing row does not leave UTC behind for later
    // tests in the same process.
    void TearDown() override {
        if (had_zone_) setenv("TZ", saved_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    bool had_zone_ = false;
};

TEST_P(Stamps, AsCandumpPrintsThem) {
    StampMode mode = StampMode::kAbsolute;
    ASSERT_TRUE(ParseStampMode(GetParam().mode, mode));
    TimeStamp stamp(mode);
    std::vector<std::string> printed;
    // One object prints the whole row, since it has to remember the previous stamp for d and the
    // first one for z.
    for (uint64_t micros : GetParam().micros) printed.push_back(stamp.Next(micros));
    EXPECT_EQ(printed, GetParam().printed);
}

const uint64_t kJuly2015 = 1436509052249713;  // 2015-07-10 06:17:32.249713 UTC

// The three digits before the point are a minimum width in d and z: 12500 µs gives 000.012500, and
// 1234000001 µs gives 1234.000001. Absolute stamps are not padded. When time runs backwards, from
// 2000000 to 1000000, the delta is zero, where a plain unsigned subtraction would wrap to a huge
// number. The last row adds one day and 7 µs, so .249713 becomes .249720 on the next date.
INSTANTIATE_TEST_SUITE_P(
    Rows, Stamps,
    testing::Values(
        StampRow{"absolute", "a", {kJuly2015, kJuly2015 + 1}, {"(1436509052.249713)", "(1436509052.249714)"}},
        StampRow{"absolute_small", "a", {5}, {"(0.000005)"}},
        StampRow{"delta_first_is_zero", "d", {kJuly2015, kJuly2015 + 12500, kJuly2015 + 12500 + 2000000},
                 {"(000.000000)", "(000.012500)", "(002.000000)"}},
        StampRow{"delta_over_a_thousand_seconds", "d", {0, 1234000001}, {"(000.000000)", "(1234.000001)"}},
        StampRow{"delta_never_negative", "d", {2000000, 1000000}, {"(000.000000)", "(000.000000)"}},
        StampRow{"zero_since_first", "z", {kJuly2015, kJuly2015 + 1500000, kJuly2015 + 1600000},
                 {"(000.000000)", "(001.500000)", "(001.600000)"}},
        StampRow{"date", "A", {kJuly2015, kJuly2015 + 86400000000 + 7},
                 {"(2015-07-10 06:17:32.249713)", "(2015-07-11 06:17:32.249720)"}}),
    [](const auto& info) { return info.param.name; });

// A plain TEST does not use the Stamps fixture, so TZ is not set here; parsing a mode needs no
// time zone.
TEST(Stamps, OnlyCandumpsModes) {
    StampMode mode = StampMode::kDelta;
    // Case counts, so D and Z are refused while d and z are modes. The text has to match as a
    // whole: "ad" begins with a valid letter and is still refused.
    for (const char* text : {"", "D", "Z", "x", "ad", "absolute"}) EXPECT_FALSE(ParseStampMode(text, mode)) << text;
    EXPECT_EQ(mode, StampMode::kDelta) << "a refused mode leaves the choice alone";
}

// Sets only the baud rate and the mode; the rest keeps the defaults of ConverterConfig, and the
// tests below rely on those giving 10 bits per character.
ConverterConfig FormatConversion(uint32_t baud) {
    ConverterConfig config;
    config.uart.baud = baud;
    config.forward.mode = 3;
    return config;
}

// 1000 records of 13 bytes are 130000 bits, about 112.8 % of what 115200 baud carries in one
// second, so the result is not capped at 100. Over two seconds the same bytes give half of that.
TEST(LineShare, FormatConversionFramesCostTheirRecords) {
    LineShare line(FormatConversion(115200));
    for (int i = 0; i < 1000; ++i) line.Add(Frame(0x123, {1, 2}));
    EXPECT_EQ(line.bytes(), 13000u) << "a classic record is 13 bytes";
    // 13000 bytes of 10 bits in one second at 115200 baud.
    EXPECT_NEAR(line.Percent(line.bytes(), 1.0), 100.0 * 130000 / 115200, 0.01);
    EXPECT_NEAR(line.Percent(line.bytes(), 2.0), 100.0 * 65000 / 115200, 0.01);
    ConverterConfig fd_bus = FormatConversion(115200);
    fd_bus.can.type = 1;
    LineShare fd(fd_bus);
    fd.Add(Fd(0x123, 1, {1}));
    // The size of a record does not follow the data: one byte of data costs 69 bytes here, as two
    // bytes cost the full 13 above.
    EXPECT_EQ(fd.bytes(), 69u) << "a CAN FD record is 69 bytes";
}

TEST(LineShare, ParityAndTwoStopBitsLengthenTheCharacter) {
    ConverterConfig config = FormatConversion(9600);
    config.uart.parity = 1;
    config.uart.stopbit = 2;
    LineShare line(config);
    line.Add(Frame(0x123, {}));
    // A character is 12 bits: start, eight data, parity and two stop bits. One record is 13 * 12 =
    // 156 bits, 1.625 % of a second at 9600 baud, even though the frame has no data.
    EXPECT_NEAR(line.Percent(line.bytes(), 1.0), 100.0 * 13 * 12 / 9600, 0.01);
}

TEST(TrafficStats, CountsPerIdentifierWithRatesOverTheSpan) {
    const ConverterConfig config = FormatConversion(115200);
    TrafficStats stats({&config, true});
    stats.Count(Frame(0x123, {1}), false, 0);
    stats.Count(Frame(0x456 | kIdExtended, {}), false, 0);
    const TrafficSnapshot first_second = stats.snapshot();
    stats.Count(Frame(0x123, {2}), false, 1000000);
    stats.Count(Frame(0x123, {3}), true, 1000000);
    TAVERLIN_ChannelCountersEx counters{};
    counters.bytes_read = 39;
    counters.records_decoded = 3;
    counters.bytes_given_up = 4;
    counters.frames_not_carried = 5;
    counters.write_timeouts = 6;
    counters.line_lost = 1;
    counters.boundary_changes = 7;
    counters.undecided_boundaries = 8;
    counters.wrong_record_size = 1;
    EXPECT_EQ(stats.Report(ReportSpan::kWholeRun, 2.0, TrafficSnapshot{}, &counters, ""),
              (std::vector<std::string>{
                  "frames: 3 in, 1 out; 1.5/s in, 0.5/s out",
                  "  123: 2 in, 1 out, 1.5/s",
                  "  00000456: 1 in, 0 out, 0.5/s",
                  "line: 0.2 % of 115200 baud in the busiest second, 0.2 % over the 2 s that had frames "
                  "(receive direction)",
                  "counters: bytes read 39, bytes written 0, records 3, bytes given up 4, frames not carried 5, "
                  "write time-outs 6, line lost yes, boundary changes 7, undecided boundaries 8, "
                  "wrong record size yes"}));
    const std::vector<std::string> second = stats.Report(ReportSpan::kInterval, 1.0, first_second, &counters, "");
    EXPECT_EQ(second[0], "frames: 1 in, 1 out (3 in, 1 out since the start); 1.0/s in, 1.0/s out")
        << "the span's counts and rates, the totals said to be totals";
    ASSERT_EQ(second.size(), 4u) << "0x456 came before the span and is left out";
    EXPECT_EQ(second[1], "  123: 1 in, 1 out (2 in, 1 out since the start), 2.0/s");
    EXPECT_EQ(second[2], "line: 0.1 % of 115200 baud (receive direction)") << "one record of 13 bytes in 1 s";
}

struct LineSecondsRow {
    const char* name;
    std::vector<std::pair<uint64_t, uint64_t>> stamped_bytes;  // micros, bytes
    LineSeconds::Summary expected;
};

void PrintTo(const LineSecondsRow& row, std::ostream* out) { *out << row.name; }

class LineSecondsRows : public testing::TestWithParam<LineSecondsRow> {};

// 11520 bytes/s: 115200 baud, 10-bit characters.
TEST_P(LineSecondsRows, CountTheSecondsThatHadFrames) {
    LineSeconds seconds(11520);
    for (const auto& [micros, bytes] : GetParam().stamped_bytes) seconds.Add(micros, bytes);
    const LineSeconds::Summary totals = seconds.Totals();
    EXPECT_EQ(totals.busy, GetParam().expected.busy);
    EXPECT_EQ(totals.full, GetParam().expected.full);
    EXPECT_EQ(totals.bytes, GetParam().expected.bytes);
    EXPECT_EQ(totals.peak, GetParam().expected.peak);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LineSecondsRows,
    testing::Values(
        LineSecondsRow{"nothing", {}, {0, 0, 0, 0}},
        LineSecondsRow{"one_short_burst", {{500000, 13}, {500100, 13}, {500200, 13}}, {1, 0, 39, 39}},
        LineSecondsRow{"idle_seconds_between_do_not_count",
                       {{1000000, 11520}, {9000000, 13}},
                       {2, 1, 11533, 11520}},
        LineSecondsRow{"full_from_95_percent", {{0, 10944}, {1000000, 10943}}, {2, 1, 21887, 10944}},
        LineSecondsRow{"late_stamp_counts_in_the_current_second",
                       {{2000000, 6000}, {3000000, 10}, {2999999, 6000}},
                       {2, 0, 12010, 6010}},
        LineSecondsRow{"seconds_count_from_the_first_frame", {{1900000, 13}, {2100000, 13}}, {1, 0, 26, 26}}),
    [](const auto& info) { return info.param.name; });

// 1000 frames/s offered, about 886 carried at 115200 baud: the summary
// speaks of the seconds the frames came in and says the line was full,
// however long the run was idle after.
TEST(TrafficStats, TheSummarySaysWhenTheLineWasFull) {
    const ConverterConfig config = FormatConversion(115200);
    TrafficStats stats({&config, false});
    for (uint64_t i = 0; i < 886 * 5; ++i) stats.Count(Frame(0x123, {1}), false, 10000000 + i * 1000000 / 886);
    const std::vector<std::string> report = stats.Report(ReportSpan::kWholeRun, 60.0, TrafficSnapshot{}, nullptr,
                                                        "none here");
    ASSERT_EQ(report.size(), 5u);
    EXPECT_EQ(report[2], "line: 100.0 % of 115200 baud in the busiest second, 100.0 % over the 5 s that had frames "
                         "(receive direction)");
    EXPECT_EQ(report[3], "line: full for 5 s: the converter probably dropped frames");
}

// No share above the line's whole and no rates from frames read in a bunch
// over a span shorter than their line time.
TEST(TrafficStats, NoShareAboveTheWholeLineNorRatesOfAnInstant) {
    const ConverterConfig config = FormatConversion(115200);
    TrafficStats stats({&config, true});
    for (int i = 0; i < 3; ++i) stats.Count(Frame(0x123, {1}), false, 0);
    const std::vector<std::string> whole = stats.Report(ReportSpan::kWholeRun, 0.001, TrafficSnapshot{}, nullptr,
                                                        "none here");
    EXPECT_EQ(whole[0], "frames: 3 in, 0 out (too short a span for rates)");
    EXPECT_EQ(whole[1], "  123: 3 in, 0 out");
    EXPECT_EQ(whole[2], "line: 0.3 % of 115200 baud in the busiest second, 0.3 % over the 1 s that had frames "
                        "(receive direction)");
    for (int i = 0; i < 1000; ++i) stats.Count(Frame(0x123, {1}), false, 0);
    const std::vector<std::string> span = stats.Report(ReportSpan::kInterval, 1.0, TrafficSnapshot{}, nullptr,
                                                        "none here");
    EXPECT_EQ(span[2], "line: 100.0 % of 115200 baud (receive direction): full, the converter probably drops frames");
}

TEST(TrafficStats, SaysWhatAServersChannelCannotTell) {
    TrafficStats stats({nullptr, false});
    stats.Count(Frame(0x123, {1}), false, 0);
    const std::vector<std::string> report = stats.Report(ReportSpan::kWholeRun, 1.0, TrafficSnapshot{}, nullptr,
                                                         "the server does not answer < counters >");
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0], "frames: 1 in; 1.0/s in (frames other clients sent are among them: -x tells them apart)");
    EXPECT_EQ(report[1], "  123: 1 in, 1.0/s");
    EXPECT_EQ(report[2], "line: unknown (the server's converter settings are not known here)");
    EXPECT_EQ(report[3], "counters: unknown (the server does not answer < counters >)");
}

}  // namespace
}  // namespace taverlin::tools
