// What the monitor makes of the frames: the fixed view's rows, the bus
// bits of a frame, the statistics of a second and the trace rows a page
// gets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/can_text.h"
#include "server/monitor/bus_bits.h"
#include "server/monitor/feed_messages.h"
#include "server/monitor/line_statistics.h"
#include "server/monitor/trace_ring.h"
#include "server/monitor/traffic_table.h"

namespace taverlin::server::monitor {
namespace {

MonitoredFrame At(uint64_t micros, const char* text, const char* source = "") {
    MonitoredFrame frame;
    frame.micros = micros;
    EXPECT_TRUE(tools::ParseFrame(text, frame.frame, nullptr)) << text;
    frame.source = source;
    return frame;
}

const TrafficRow& Row(const TrafficTable& table, const char* text, const char* source = "") {
    tools::BusFrame frame;
    EXPECT_TRUE(tools::ParseFrame(text, frame, nullptr));
    return table.rows().at({frame.id, source});
}

TEST(MonitorTrafficTable, CountsPeriodsAndJitterPerIdentifierAndDirection) {
    TrafficTable table;
    for (uint64_t i = 0; i < 50; ++i) table.Add(At(i * 100000, "123#01"));
    // 10 ms, jittered by +-1 ms in turn.
    for (uint64_t i = 0; i < 200; ++i) table.Add(At(i * 10000 + (i % 2) * 1000, "12345678#02"));
    table.Add(At(0, "123#01", "127.0.0.1:5000"));
    EXPECT_EQ(table.rows().size(), 3u);
    EXPECT_EQ(Row(table, "123#01").count, 50u);
    EXPECT_DOUBLE_EQ(Row(table, "123#01").period_us, 100000);
    EXPECT_DOUBLE_EQ(Row(table, "123#01").variance_us2, 0);
    EXPECT_EQ(Row(table, "123#01", "127.0.0.1:5000").count, 1u);
    const TrafficRow& jittered = Row(table, "12345678#02");
    EXPECT_NEAR(jittered.period_us, 10000, 150);
    EXPECT_NEAR(std::sqrt(jittered.variance_us2), 1000, 150);
}

TEST(MonitorTrafficTable, MarksTheBytesThatChanged) {
    TrafficTable table;
    table.Add(At(0, "123#11223344"));
    EXPECT_EQ(Row(table, "123#").changed, 0u);
    table.Add(At(1, "123#11AA3344"));
    EXPECT_EQ(Row(table, "123#").changed, 0x2u);
    table.Add(At(2, "123#11AA334455"));  // a byte more
    EXPECT_EQ(Row(table, "123#").changed, 0x10u);
    table.Add(At(3, "123#11AA33"));  // two fewer: the byte that went counts
    EXPECT_EQ(Row(table, "123#").changed, 0x18u);
}

TEST(MonitorTrafficTable, SerialsTellWhatChangedAndTheLimitHolds) {
    TrafficTable table;
    table.Add(At(0, "100#"));
    const uint64_t seen = table.serial();
    table.Add(At(1, "200#"));
    EXPECT_LE(Row(table, "100#").serial, seen);
    EXPECT_GT(Row(table, "200#").serial, seen);
    for (uint32_t id = 0; id < TrafficTable::kMostRows + 10; ++id) {
        MonitoredFrame frame = At(2, "12345678#");
        frame.frame.id = tools::kIdExtended | id;
        table.Add(frame);
    }
    EXPECT_EQ(table.rows().size(), TrafficTable::kMostRows);
    EXPECT_EQ(table.untabled(), 12u);
    table.Clear();
    EXPECT_TRUE(table.rows().empty());
}

struct BitsRow {
    const char* frame;
    uint32_t nominal;
    uint32_t data_phase;
};

TEST(MonitorBusBits, CountsEachFieldOfTheFrame) {
    const BitsRow kRows[] = {
        {"123#1122334455667788", 111, 0},
        {"123#", 47, 0},
        {"12345678#1122334455667788", 131, 0},
        {"123#R3", 47, 0},
        {"123##1" "00112233445566778899AABBCCDDEEFF" "00112233445566778899AABBCCDDEEFF"
         "00112233445566778899AABBCCDDEEFF" "00112233445566778899AABBCCDDEEFF", 30, 549},
        {"123##0AABB", 30 + 1 + 4 + 16 + 4 + 23, 0},
        {"12345678##1AA", 30 + 19, 1 + 4 + 8 + 4 + 23},
    };
    for (const BitsRow& row : kRows) {
        tools::BusFrame frame;
        ASSERT_TRUE(tools::ParseFrame(row.frame, frame, nullptr)) << row.frame;
        const BusBits bits = FrameBusBits(frame);
        EXPECT_EQ(bits.nominal, row.nominal) << row.frame;
        EXPECT_EQ(bits.data_phase, row.data_phase) << row.frame;
    }
}

TEST(MonitorLineStatistics, ASecondOfFramesAndLineBytes) {
    LineStatistics statistics(115200, 10);
    TAVERLIN_ChannelCountersEx counters{};
    EXPECT_EQ(statistics.Sample(1000000, counters), nullptr);
    for (int i = 0; i < 100; ++i) statistics.Add(At(1000000 + i, "123#1122334455667788"));
    for (int i = 0; i < 20; ++i) statistics.Add(At(1000000 + i, "123#", "a client"));
    counters.bytes_read = 5760;
    counters.bytes_written = 1152;
    const StatsSample* sample = statistics.Sample(2000000, counters);
    ASSERT_NE(sample, nullptr);
    EXPECT_DOUBLE_EQ(sample->received_per_second, 100);
    EXPECT_DOUBLE_EQ(sample->sent_per_second, 20);
    EXPECT_DOUBLE_EQ(sample->line_in, 0.5);
    EXPECT_DOUBLE_EQ(sample->line_out, 0.1);
    EXPECT_DOUBLE_EQ(sample->nominal_bits_per_second, 100 * 111 + 20 * 47);
    // The next second starts from these counters.
    counters.bytes_read += 1152;
    sample = statistics.Sample(3000000, counters);
    ASSERT_NE(sample, nullptr);
    EXPECT_DOUBLE_EQ(sample->line_in, 0.1);
    EXPECT_DOUBLE_EQ(sample->received_per_second, 0);
    EXPECT_EQ(statistics.history().size(), 2u);
}

TEST(MonitorRowsMessage, TheNewestRowsThatPassTheFilterAndWhatWasLeftOut) {
    TraceRing ring;
    for (int i = 0; i < 10; ++i) ring.Add(At(i, i % 2 == 0 ? "100#01" : "200#02"));
    tools::FrameFilter filter;
    std::string error;
    ASSERT_TRUE(filter.Add("100:7FF", error));
    uint64_t from = 0;
    const std::string message = RowsMessage(ring, from, filter, 3);
    EXPECT_EQ(from, 10u);
    // Rows 4, 6 and 8 of the five that pass; two skipped.
    EXPECT_EQ(message,
              "{\"t\":\"rows\",\"skipped\":2,\"letGo\":0,\"rows\":[[4,4,\"\",256,1,0,1,\"01\"],"
              "[6,6,\"\",256,1,0,1,\"01\"],[8,8,\"\",256,1,0,1,\"01\"]]}");
}

TEST(MonitorRowsMessage, SaysHowManyRowsTheRingLetGo) {
    TraceRing ring;
    for (size_t i = 0; i < TraceRing::kCapacity + 5; ++i) ring.Add(At(i, "100#"));
    EXPECT_EQ(ring.first(), 5u);
    uint64_t from = 2;
    const std::string message = RowsMessage(ring, from, tools::FrameFilter(), 1);
    EXPECT_NE(message.find("\"letGo\":3,"), std::string::npos) << message.substr(0, 80);
    EXPECT_NE(message.find("\"skipped\":" + std::to_string(TraceRing::kCapacity - 1) + ","), std::string::npos);
}

}  // namespace
}  // namespace taverlin::server::monitor
