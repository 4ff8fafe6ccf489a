/*
 * Sets up and judges a run in which a simulated bus offers more records than the serial line can
 * carry. The row fixes the INI file, the simulator's arguments and, through LineCapacity, both the
 * offered load and the bounds of the verdict. The verdict compares the simulator's own count of
 * sent records with what the receiver tallied.
 */
#include "busy_line_support.h"

#include <gtest/gtest.h>

#include "channel/character_time.h"
#include "config/converter_config.h"

namespace taverlin::tools {
namespace {

constexpr const char* kSim = TAVERLIN_SIM_PROGRAM;

}  // namespace

void PrintTo(const LineRow& row, std::ostream* out) { *out << row.name; }

// Built once and kept for the whole program, so the reference stays valid. Rows that stop after
// three values leave `usb` false.
const std::vector<LineRow>& BusyLineRows() {
    static const std::vector<LineRow> rows{{"classic_115200", 115200, false},
                                           {"fd_115200", 115200, true},
                                           {"classic_921600", 921600, false},
                                           {"fd_921600", 921600, true},
                                           {"classic_115200_usb_adapter", 115200, false, true},
                                           {"fd_921600_usb_adapter", 921600, true, true}};
    return rows;
}

std::string BusyLineIni(Scratch& scratch, const LineRow& row, uint32_t gap_ms) {
    // The reference's own gap by default: pauses of a busy machine or of the
    // adapter inside a record must not cost a record.
    return scratch.Ini("c.ini", {"[UART]", "baud=" + std::to_string(row.baud), "[CAN]", row.fd ? "type=1" : "type=0",
                                 "[FORWARD]", "mode=3", "uart_frame_timeout=" + std::to_string(gap_ms)});
}

// The simulator's --load-mix and the pattern a receiver checks against both come from here, so the
// two ends agree.
sim::load::Pattern LoadPatternOf(const LineRow& row) {
    return row.fd ? sim::load::Pattern::kMixed : sim::load::Pattern::kUniform;
}

uint32_t LineCapacity(const LineRow& row) {
    UartSettings uart;  // 8N1, as the INI file leaves it
    uart.baud = row.baud;
    // Characters per second divided by characters per record, rounded down at each step. 8N1 takes
    // 10 bits a character, so 115200 baud gives 11520 characters, hence 886 classic records at 13
    // each or 166 CAN FD records at 69.
    return row.baud / LineCharacterBits(uart) / (row.fd ? 69 : 13);
}

std::vector<std::string> BusyLineSimulator(const std::string& ini, const LineRow& row,
                                           const std::vector<std::string>& line, uint32_t delay_ms,
                                           uint32_t load_seconds) {
    std::vector<std::string> argv{kSim, "--config", ini};
    argv.insert(argv.end(), line.begin(), line.end());
    for (const std::string& arg : {std::string("--bus-load"), std::to_string(LineCapacity(row) * 3 / 2),
                                   std::string("--load-seconds"), std::to_string(load_seconds),
                                   std::string("--delay"), std::to_string(delay_ms)})
        argv.push_back(arg);
    if (row.usb) argv.push_back("--usb-adapter");
    if (LoadPatternOf(row) == sim::load::Pattern::kMixed) argv.push_back("--load-mix");
    return argv;
}

void ExpectEveryRecordArrived(const LineRow& row, const std::string& sim_err, const Received& received) {
    const size_t over = sim_err.find(kLoadOver);
    ASSERT_NE(over, std::string::npos) << sim_err;
    // Searches backwards from the end marker, so this is the last count before it and not an
    // earlier one.
    const std::string last = sim_err.substr(sim_err.rfind("offered=", over));
    const long long sent = LineCount(last, "sent");
    const uint32_t capacity = LineCapacity(row);
    const sim::load::Tally& tally = received.tally;
    EXPECT_GT(LineCount(last, "dropped"), 0) << "the bus offered more than the line carries: " << last;
    // For classic frames at 115200 baud the bound is 886 * 3 * 8 / 10 = 2126 records, four fifths
    // of what three seconds can carry.
    EXPECT_GT(sent, static_cast<long long>(capacity) * kLoadSeconds * 8 / 10) << "the line ran at its capacity";
    EXPECT_EQ(static_cast<long long>(tally.received), sent) << last;
    EXPECT_EQ(tally.damaged, 0u);
    EXPECT_EQ(tally.out_of_order, 0u);
    // The library counts what the simulator sent, and passed over nothing.
    EXPECT_EQ(static_cast<long long>(received.counters.records_decoded), sent) << last;
    EXPECT_EQ(received.counters.bytes_given_up, 0u);
    // The rate below is taken over the intervals between records, one fewer than the records, so a
    // single record would leave nothing to measure.
    ASSERT_GT(tally.received, 1u);
    // The records came at the line's pace, neither at memory speed nor much
    // slower; the bounds are wide, as a busy machine delays either end.
    const double rate = (tally.received - 1) / ((received.last_us - received.first_us) / 1e6);
    std::printf("%s: capacity %u records/s, delivered %.0f records/s (%.3f), %llu records\n", row.name, capacity,
                rate, rate / capacity, static_cast<unsigned long long>(tally.received));
    EXPECT_GT(rate, capacity * 0.8);
    EXPECT_LT(rate, capacity * 1.25);
}

}  // namespace taverlin::tools
