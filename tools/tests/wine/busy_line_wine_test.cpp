// The busy-line check against the Windows build: taverlin-line-receiver
// runs under Wine and receives through TAVERLIN.dll on a COM port that
// scripts/with-wine-ports.sh joins to a pseudo-terminal, and the simulator
// plays the converter on the other end with its line model. scripts/test.sh
// runs it under scripts/with-wine-ports.sh with TAVERLIN_LINE_RECEIVER
// naming the receiver of the Windows build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "busy_line_support.h"
#include "child_process.h"
#include "program_support.h"

namespace taverlin::tools {
namespace {

constexpr int kWineStartMs = 60000;  // a first Wine program on a busy machine is slow

// The number after "key=" in `text`, or 0.
uint64_t Field(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + key.size() + 1, nullptr, 10);
}

// The program `name` as found on PATH, or empty.
std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// Where Wine, the Windows program, the COM port pair and its far end's device
// are; empty `why_not` when all are there.
struct WineLine {
    std::string wine;
    std::string receiver;
    std::string com;   // the library's side
    std::string peer;  // the device of the other side
    std::string why_not;
};

WineLine FindWineLine() {
    WineLine line;
    const char* receiver = std::getenv("TAVERLIN_LINE_RECEIVER");
    const char* pairs = std::getenv("TAVERLIN_TEST_COM_PAIRS");
    const char* prefix = std::getenv("WINEPREFIX");
    if (receiver == nullptr) {
        line.why_not = "TAVERLIN_LINE_RECEIVER names no receiver";
        return line;
    }
    line.receiver = receiver;
    if (pairs == nullptr || prefix == nullptr) {
        line.why_not = "no COM port pairs: run under scripts/with-wine-ports.sh";
        return line;
    }
    line.wine = OnPath("wine");
    if (line.wine.empty()) {
        line.why_not = "wine is not on PATH";
        return line;
    }
    const std::string first = std::string(pairs).substr(0, std::string(pairs).find(','));
    const size_t colon = first.find(':');
    if (colon == std::string::npos) {
        line.why_not = "TAVERLIN_TEST_COM_PAIRS names no pair";
        return line;
    }
    line.com = first.substr(0, colon);
    const std::string link = std::string(prefix) + "/dosdevices/com" + first.substr(colon + 1);
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) {
        line.why_not = "no device behind " + link;
        return line;
    }
    line.peer.assign(target, static_cast<size_t>(length));
    return line;
}

class BusyLineUnderWine : public testing::TestWithParam<LineRow> {};

TEST_P(BusyLineUnderWine, EveryRecordThatLeftArrivesOnceInOrderWhole) {
    const LineRow& row = GetParam();
    const WineLine line = FindWineLine();
    // Without a receiver to run there is nothing to check; given one, what
    // is missing around it is a failure, not a reason to skip.
    if (line.receiver.empty()) GTEST_SKIP() << line.why_not;
    ASSERT_TRUE(line.why_not.empty()) << line.why_not;
    Scratch scratch;
    const std::string ini = BusyLineIni(scratch, row);

    // The library starts first: its start empties the line, which must not
    // cut into the load.
    ChildProcess receiver;
    const bool mixed = LoadPatternOf(row) == sim::load::Pattern::kMixed;
    ASSERT_TRUE(receiver.Start({line.wine, line.receiver, line.com, "Z:" + ini, mixed ? "mixed" : "uniform"}));
    const auto started = [&] { return receiver.out().find("started") != std::string::npos; };
    ASSERT_TRUE(receiver.WaitFor(started, kWineStartMs)) << receiver.err();

    ChildProcess sim;
    ASSERT_TRUE(sim.Start(BusyLineSimulator(ini, row, {"--device", line.peer}, 200)));
    const auto over = [&] { return sim.err().find(kLoadOver) != std::string::npos; };
    ASSERT_TRUE(sim.WaitFor(over, (kLoadSeconds + 30) * 1000)) << sim.err();
    receiver.Write("over\n");
    const auto reported = [&] { return receiver.out().find("last_us=") != std::string::npos; };
    ASSERT_TRUE(receiver.WaitFor(reported, 30000)) << receiver.out() << receiver.err();
    EXPECT_EQ(receiver.Wait(10000), 0) << receiver.err();
    sim.Stop(5000);

    Received received;
    received.tally.received = Field(receiver.out(), "received");
    received.tally.damaged = Field(receiver.out(), "damaged");
    received.tally.out_of_order = Field(receiver.out(), "out_of_order");
    received.first_us = Field(receiver.out(), "first_us");
    received.last_us = Field(receiver.out(), "last_us");
    received.counters.records_decoded = Field(receiver.out(), "records");
    received.counters.bytes_given_up = Field(receiver.out(), "given_up");
    ExpectEveryRecordArrived(row, sim.err(), received);
}

INSTANTIATE_TEST_SUITE_P(Rows, BusyLineUnderWine, testing::ValuesIn(BusyLineRows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::tools
