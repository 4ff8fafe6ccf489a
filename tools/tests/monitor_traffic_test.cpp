// What the monitor makes of the frames: the fixed view's rows, the bus
// bits of a frame, the statistics of a second, the buses' frames in one
// time order, the feed's messages a page gets and the download's lines.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/can_text.h"
#include "server/monitor/bus_bits.h"
#include "server/monitor/feed_messages.h"
#include "server/monitor/line_statistics.h"
#include "server/monitor/log_download.h"
#include "server/monitor/time_order.h"
#include "server/monitor/trace_ring.h"
#include "server/monitor/traffic_table.h"

namespace taverlin::server::monitor {
namespace {

MonitoredFrame At(uint64_t micros, const char* text, const char* source = "", size_t bus = 0) {
    MonitoredFrame frame;
    frame.micros = micros;
    EXPECT_TRUE(tools::ParseFrame(text, frame.frame, nullptr)) << text;
    frame.source = source;
    frame.bus = bus;
    return frame;
}

const TrafficRow& Row(const TrafficTable& table, const char* text, const char* source = "", size_t bus = 0) {
    tools::BusFrame frame;
    EXPECT_TRUE(tools::ParseFrame(text, frame, nullptr));
    return table.rows().at({bus, frame.id, source});
}

TEST(MonitorTrafficTable, CountsPeriodsAndJitterPerIdentifierAndDirection) {
    TrafficTable table;
    for (uint64_t i = 0; i < 50; ++i) table.Add(At(i * 100000, "123#01"));
    // 10 ms, jittered by +-1 ms in turn.
    for (uint64_t i = 0; i < 200; ++i) table.Add(At(i * 10000 + (i % 2) * 1000, "12345678#02"));
    table.Add(At(0, "123#01", "127.0.0.1:5000"));
    // The same identifier on another bus is a row of its own.
    table.Add(At(0, "123#01", "", 1));
    table.Add(At(20000, "123#01", "", 1));
    EXPECT_EQ(table.rows().size(), 4u);
    EXPECT_EQ(Row(table, "123#01", "", 1).count, 2u);
    EXPECT_DOUBLE_EQ(Row(table, "123#01", "", 1).period_us, 20000);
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
    // The first frame has nothing to be compared with.
    EXPECT_EQ(Row(table, "123#").changed, 0u);
    table.Add(At(1, "123#11AA3344"));
    // Bit n stands for byte n: 22 became AA in byte 1, which gives 0x2.
    EXPECT_EQ(Row(table, "123#").changed, 0x2u);
    table.Add(At(2, "123#11AA334455"));  // a byte more
    // The comparison is with the frame just before, so byte 1 is no longer marked and the new byte
    // 4 gives 0x10.
    EXPECT_EQ(Row(table, "123#").changed, 0x10u);
    table.Add(At(3, "123#11AA33"));  // two fewer: the byte that went counts
    // Bytes 3 and 4 are gone: 0x08 | 0x10.
    EXPECT_EQ(Row(table, "123#").changed, 0x18u);
}

TEST(MonitorTrafficTable, SerialsTellWhatChanged) {
    TrafficTable table;
    table.Add(At(0, "100#"));
    const uint64_t seen = table.serial();
    table.Add(At(1, "200#"));
    EXPECT_LE(Row(table, "100#").serial, seen);
    EXPECT_GT(Row(table, "200#").serial, seen);
    table.Clear();
    EXPECT_TRUE(table.rows().empty());
    EXPECT_EQ(table.evictions_known_since(), table.serial());
}

TEST(MonitorTrafficTable, ExtremesGapsAndBitsOfEachRow) {
    TrafficTable table;
    const uint64_t kTimes[] = {0, 100000, 130000, 330000, 400000};
    std::vector<std::optional<uint64_t>> gaps;
    for (uint64_t micros : kTimes) gaps.push_back(table.Add(At(micros, "123#1122334455667788")));
    gaps.push_back(table.Add(At(400000, "123#11", "a client")));
    table.Add(At(500000, "123##1AA", "", 1));
    EXPECT_EQ(gaps, (std::vector<std::optional<uint64_t>>{std::nullopt, 100000, 30000, 200000, 70000, std::nullopt}));
    const TrafficRow& row = Row(table, "123#");
    EXPECT_EQ(row.shortest_us, 30000u);
    EXPECT_EQ(row.longest_us, 200000u);
    EXPECT_EQ(row.bits.nominal, 5u * 111);
    EXPECT_EQ(Row(table, "123#", "a client").shortest_us, 0u) << "no interval yet";
    ASSERT_EQ(table.bus_bits().size(), 2u);
    EXPECT_EQ(table.bus_bits()[0].nominal, 5u * 111 + 55);
    EXPECT_EQ(table.bus_bits()[1].nominal, 30u);
    EXPECT_EQ(table.bus_bits()[1].data_phase, 1u + 4 + 8 + 4 + 23);
}

MonitoredFrame Extended(uint64_t micros, uint32_t id) {
    MonitoredFrame frame = At(micros, "12345678#");
    frame.frame.id = tools::kIdExtended | id;
    return frame;
}

TEST(MonitorTrafficTable, ANewIdentifierTakesThePlaceOfTheOneSeenLeastRecently) {
    TrafficTable table;
    for (uint32_t id = 0; id < TrafficTable::kMostRows; ++id) table.Add(Extended(id, id));
    table.Add(Extended(10000, 0));  // 0 is seen again: 1 is now the stalest
    const uint64_t seen = table.serial();
    table.Add(Extended(10001, 0x5000));
    table.Add(Extended(10002, 0x5001));
    EXPECT_EQ(table.rows().size(), TrafficTable::kMostRows);
    const auto kept = [&](uint32_t id) { return table.rows().count({0, tools::kIdExtended | id, ""}) > 0; };
    EXPECT_TRUE(kept(0));
    EXPECT_FALSE(kept(1));
    EXPECT_FALSE(kept(2));
    EXPECT_TRUE(kept(3));
    EXPECT_TRUE(kept(0x5000));
    EXPECT_TRUE(kept(0x5001));
    ASSERT_EQ(table.evictions().size(), 2u);
    EXPECT_GT(table.evictions()[0].serial, seen);
    EXPECT_EQ(std::get<1>(table.evictions()[1].key), tools::kIdExtended | 2);
    // Beyond the evictions it remembers, a reader that looked long ago has
    // to begin anew.
    for (uint32_t id = 0; id < TrafficTable::kMostEvictions; ++id) table.Add(Extended(20000 + id, 0x10000 + id));
    EXPECT_EQ(table.evictions().size(), TrafficTable::kMostEvictions);
    EXPECT_GT(table.evictions_known_since(), seen);
}

// Expected bits at the nominal rate, and those sent at the faster rate after a bit rate switch.
struct BitsRow {
    const char* frame;
    uint32_t nominal;
    uint32_t data_phase;
};

TEST(MonitorBusBits, CountsEachFieldOfTheFrame) {
    // Stuff bits that depend on the data are not counted: a standard frame is 47 bits plus 8 for
    // each byte, so 47 + 64 = 111. A remote frame carries no data whatever its length says. The 64
    // byte frame has 1 + 4 + 512 + 4 + 28 bits in the data phase, its checksum being longer than
    // the 23 bits of short frames.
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

ViewFilter Filter(const char* identifiers, std::optional<size_t> bus) {
    ViewFilter filter;
    std::string error;
    EXPECT_TRUE(filter.frames.Add(identifiers, error)) << error;
    filter.bus = bus;
    return filter;
}

struct RowsCase {
    const char* name;
    const char* identifiers;
    std::optional<size_t> bus;
    size_t limit;
    const char* message;
};

TEST(MonitorRowsMessage, TheNewestRowsThatPassTheFilterAndTheBusAndWhatWasLeftOut) {
    // 100 and 200 in turn, two frames on bus 0, two on bus 1, and so on.
    TraceRing ring;
    // Each carries its gap as the table gave it, the frames' times alike but for the 200 of bus 1.
    for (size_t i = 0; i < 10; ++i) {
        MonitoredFrame frame = At(i, i % 2 == 0 ? "100#01" : "200#02", "", (i / 2) % 2);
        if (i != 7) frame.gap_micros = i;
        ring.Add(frame);
    }
    const RowsCase kCases[] = {
        {"of every bus, two skipped", "100:7FF", std::nullopt, 3,
         "{\"t\":\"rows\",\"skipped\":2,\"letGo\":0,\"rows\":[[4,4,0,\"\",256,1,0,1,\"01\",4],"
         "[6,6,1,\"\",256,1,0,1,\"01\",6],[8,8,0,\"\",256,1,0,1,\"01\",8]]}"},
        {"of bus 1", "100:7FF", 1, 3,
         "{\"t\":\"rows\",\"skipped\":0,\"letGo\":0,\"rows\":[[2,2,1,\"\",256,1,0,1,\"01\",2],"
         "[6,6,1,\"\",256,1,0,1,\"01\",6]]}"},
        {"every identifier of bus 1, the newest", "", 1, 1,
         "{\"t\":\"rows\",\"skipped\":3,\"letGo\":0,\"rows\":[[7,7,1,\"\",512,1,0,1,\"02\",null]]}"},
        {"of a bus that gave nothing", "", 2, 3, "{\"t\":\"rows\",\"skipped\":0,\"letGo\":0,\"rows\":[]}"},
    };
    for (const RowsCase& row : kCases) {
        uint64_t from = 0;
        EXPECT_EQ(RowsMessage(ring, from, Filter(row.identifiers, row.bus), row.limit), row.message) << row.name;
        EXPECT_EQ(from, 10u) << row.name;
    }
}

TEST(MonitorRowsMessage, SaysHowManyRowsTheRingLetGo) {
    TraceRing ring;
    for (size_t i = 0; i < TraceRing::kCapacity + 5; ++i) ring.Add(At(i, "100#"));
    EXPECT_EQ(ring.first(), 5u);
    uint64_t from = 2;
    const std::string message = RowsMessage(ring, from, ViewFilter(), 1);
    EXPECT_NE(message.find("\"letGo\":3,"), std::string::npos) << message.substr(0, 80);
    EXPECT_NE(message.find("\"skipped\":" + std::to_string(TraceRing::kCapacity - 1) + ","), std::string::npos);
}

TEST(MonitorTableMessage, EachBusHasItsRowsAndAPageSeesItsBus) {
    TrafficTable table;
    table.Add(At(1000, "123#11", "", 0));
    table.Add(At(2000, "123#22", "", 1));
    table.Add(At(3000, "123#33", "", 1));
    const char* const kBus0 = "[0,\"\",1,0,0,1000,291,1,0,1,\"11\",\"0000000000000000\",0,0,55,0]";
    const char* const kBus1 = "[1,\"\",2,1000,0,3000,291,1,0,1,\"33\",\"0000000000000001\",1000,1000,110,0]";
    const std::string head =
        "{\"t\":\"table\",\"reset\":true,\"now\":5000,\"busBits\":[[55,0],[110,0]],\"removed\":[],\"rows\":[";
    EXPECT_EQ(TableMessage(table, 0, ViewFilter(), true, 5000), head + kBus0 + "," + kBus1 + "]}");
    EXPECT_EQ(TableMessage(table, 0, Filter("", 1), true, 5000), head + kBus1 + "]}");
    EXPECT_EQ(TableMessage(table, 0, Filter("", 0), true, 5000), head + kBus0 + "]}");
}

TEST(MonitorTableMessage, ListsTheRowsLetGoSinceThePageLooked) {
    TrafficTable table;
    for (uint32_t id = 0; id < TrafficTable::kMostRows; ++id) table.Add(Extended(id, id));
    const uint64_t seen = table.serial();
    table.Add(At(TrafficTable::kMostRows, "7FF#", "a client"));  // in place of the stalest, extended 0
    // Only the new row and the one it replaced, whatever the filter: the page drops what it does not have.
    const std::string message = TableMessage(table, seen, Filter("7FF:7FF", std::nullopt), false, 0);
    EXPECT_NE(message.find("\"removed\":[[0,\"\",2147483648]],\"rows\":[[0,\"a client\",1,"), std::string::npos)
        << message.substr(0, 200);
    EXPECT_NE(TableMessage(table, table.serial(), ViewFilter(), false, 0).find("\"removed\":[],\"rows\":[]"),
              std::string::npos);
}

TEST(MonitorFeedMessages, NameTheirBus) {
    BusDescription can0{"can0", "COM3", false, 115200, 10};
    BusDescription can1{"can1", "/dev/ttyUSB0", true, 2000000, 10};
    std::deque<StatsSample> none;
    std::deque<StatsSample> one{StatsSample{7000000, 10, 2, 0.5, 0.25, 1000, 0}};
    TAVERLIN_ChannelCountersEx counters{};
    counters.bytes_read = 42;
    const struct {
        const char* name;
        std::string message;
        const char* expected;
    } kCases[] = {
        {"hello", HelloMessage({{can0, none}, {can1, one}}, true),
         "{\"t\":\"hello\",\"readOnly\":true,\"buses\":["
         "{\"bus\":\"can0\",\"port\":\"COM3\",\"fd\":false,\"baud\":115200,\"charBits\":10,\"history\":[]},"
         "{\"bus\":\"can1\",\"port\":\"/dev/ttyUSB0\",\"fd\":true,\"baud\":2000000,\"charBits\":10,"
         "\"history\":[[7000000,10,2,0.5,0.25,1000,0]]}]}"},
        {"stats", StatsMessage(1, one.front(), counters, 3),
         "{\"t\":\"stats\",\"bus\":1,\"sample\":[7000000,10,2,0.5,0.25,1000,0],\"counters\":{\"bytesRead\":42,"
         "\"bytesWritten\":0,\"records\":0,\"bytesGivenUp\":0,\"framesNotCarried\":0,\"writeTimeouts\":0,"
         "\"lineLost\":0},\"monitorLost\":3}"},
        {"gone", GoneMessage(1, true, "the port went away"),
         "{\"t\":\"gone\",\"bus\":1,\"gone\":true,\"why\":\"the port went away\"}"},
        {"back", GoneMessage(0, false, ""), "{\"t\":\"gone\",\"bus\":0,\"gone\":false,\"why\":\"\"}"},
        {"filter of one bus", FilterMessage("123:7FF", "can1"),
         "{\"t\":\"filter\",\"filters\":\"123:7FF\",\"bus\":\"can1\"}"},
        {"filter of every bus", FilterMessage("", ""), "{\"t\":\"filter\",\"filters\":\"\",\"bus\":\"\"}"},
    };
    for (const auto& row : kCases) EXPECT_EQ(row.message, row.expected) << row.name;
}

TEST(MonitorTimeOrder, InterleavesTheBusesByTimeAndLeavesALoneBatchWhereItIs) {
    std::vector<MonitoredFrame> can0 = {At(2, "100#", "", 0), At(4, "101#", "", 0), At(4, "102#", "", 0)};
    std::vector<MonitoredFrame> can1 = {At(3, "200#", "", 1), At(4, "201#", "", 1)};
    std::vector<MonitoredFrame> can2;
    std::vector<MonitoredFrame> merged;
    std::vector<MonitoredFrame>& ordered = InTimeOrder({&can0, &can1, &can2}, merged);
    std::vector<uint32_t> ids;
    for (const MonitoredFrame& frame : ordered) ids.push_back(frame.frame.id);
    // Frames of the same time keep the order of the buses and, within one, their own.
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x100, 0x200, 0x101, 0x102, 0x201}));
    std::vector<MonitoredFrame> alone = {At(9, "300#", "", 1), At(8, "301#", "", 1)};
    std::vector<MonitoredFrame> empty;
    EXPECT_EQ(&InTimeOrder({&empty, &alone}, merged), &alone) << "one bus's batch is taken as it came";
    EXPECT_TRUE(InTimeOrder({&empty, &can2}, merged).empty());
}

TEST(MonitorLogLines, EachLineNamesItsBus) {
    TraceRing ring;
    ring.Add(At(1000000, "123#1122", "", 1));
    ring.Add(At(1500000, "12345678#R", "a client", 0));
    ring.Add(At(2000001, "123##1AABB", "", 1));
    ring.Add(At(3000000, "7FF#", "", 0));
    const std::vector<std::string> buses = {"can0", "can1"};
    std::string out;
    uint64_t next = 0;
    AppendLogLines(ring, next, ring.next(), 3, buses, out);
    EXPECT_EQ(out, "(1.000000) can1 123#1122\n(1.500000) can0 12345678#R\n(2.000001) can1 123##1AABB\n");
    EXPECT_EQ(next, 3u);
    out.clear();
    AppendLogLines(ring, next, ring.next(), 3, buses, out);
    EXPECT_EQ(out, "(3.000000) can0 7FF#\n") << "the rest, up to the end";
    EXPECT_EQ(next, 4u);
}

}  // namespace
}  // namespace taverlin::server::monitor
