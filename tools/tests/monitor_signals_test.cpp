// What a page asks of the monitor about signals: the files it is decoded
// with, a file it loads, the opened rows' values and what changed, the
// plotted values from the trace ring and the frames encoded from values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/can_text.h"
#include "server/monitor/page_signals.h"
#include "server/monitor/trace_ring.h"
#include "server/monitor/traffic_table.h"

namespace taverlin::server::monitor {
namespace {

constexpr char kEngine[] =
    "VERSION \"\"\n"
    "BO_ 291 Engine: 8 ECU\n"
    " SG_ Rpm : 0|16@1+ (0.25,0) [0|16000] \"rpm\" Dash\n"
    " SG_ Gear : 16|3@1+ (1,0) [0|7] \"\" Dash\n"
    "VAL_ 291 Gear 3 \"Drive\" ;\n";

std::shared_ptr<const dbc::Database> Read(const char* text) {
    auto database = std::make_shared<dbc::Database>();
    dbc::LoadError error;
    EXPECT_TRUE(dbc::LoadDbc(text, *database, error)) << error.Text();
    return database;
}

MonitoredFrame At(uint64_t micros, const char* text, size_t bus = 0) {
    MonitoredFrame frame;
    frame.micros = micros;
    EXPECT_TRUE(tools::ParseFrame(text, frame.frame, nullptr)) << text;
    frame.bus = bus;
    return frame;
}

struct Fixture {
    // engine.dbc on can1 alone.
    explicit Fixture(std::optional<size_t> bus = 1)
        : signals(SignalBook({{"engine.dbc", bus, false, Read(kEngine)}}), buses) {}

    std::vector<std::string> Ask(const std::string& command) {
        std::vector<std::string> replies;
        EXPECT_TRUE(signals.Handle(command, table, replies)) << command;
        return replies;
    }
    std::vector<std::string> Tick(bool with_table = true) {
        std::vector<std::string> out;
        signals.Publish(ring, table, with_table, false, out);
        return out;
    }
    void Add(const MonitoredFrame& frame) {
        table.Add(frame);
        ring.Add(frame);
    }

    std::vector<std::string> buses = {"can0", "can1"};
    TrafficTable table;
    TraceRing ring;
    PageSignals signals;
};

TEST(MonitorSignals, EncodesValuesOrSaysWhyNotAndRefusesMalformedCommands) {
    struct Row {
        const char* command;
        const char* reply;
    };
    const Row rows[] = {
        {"encode can1 291 Rpm=2000 Gear=3", R"({"t":"encoded","ok":true,"frame":"123#401F030000000000","text":""})"},
        {"encode can1 291", R"({"t":"encoded","ok":true,"frame":"123#0000000000000000","text":""})"},
        {"encode can1 291 Rpm=16001",
         R"({"t":"encoded","ok":false,"frame":"","text":"Engine: Rpm=16001 is outside its range [0|16000]"})"},
        {"encode can1 291 Speed=1", R"({"t":"encoded","ok":false,"frame":"","text":"Engine: message Engine has no signal Speed"})"},
        {"encode can1 291 Rpm=fast", R"({"t":"encoded","ok":false,"frame":"","text":"Engine: 'Rpm=fast' is not SIGNAL=NUMBER"})"},
        // The file is can1's: can0 has no message 291.
        {"encode can0 291 Rpm=1",
         R"({"t":"encoded","ok":false,"frame":"","text":"no DBC file of this page has message 291 on can0"})"},
        {"encode can2 291", R"({"t":"encoded","ok":false,"frame":"","text":"no bus 'can2': the monitor watches can0, can1"})"},
        {"plot can1 x 0", R"({"t":"reply","ok":false,"text":"plot needs BUS WORD INDEX, the word in decimal"})"},
        {"expand can3 291", R"({"t":"reply","ok":false,"text":"no bus 'can3': the monitor watches can0, can1"})"},
    };
    Fixture page;
    for (const Row& row : rows) EXPECT_EQ(page.Ask(row.command), std::vector<std::string>{row.reply}) << row.command;
    std::vector<std::string> replies;
    EXPECT_FALSE(page.signals.Handle("send can1 123#11", page.table, replies)) << "not a signal command";
}

TEST(MonitorSignals, OpenedRowsCarryTheirValuesAndWhatChanged) {
    Fixture page;
    page.Add(At(1, "123#401F03", 1));
    page.Add(At(2, "7FF#01", 1));
    page.Ask("expand can1 291");
    page.Ask("expand can1 2047");  // no file knows it: no row
    EXPECT_EQ(page.Tick(), std::vector<std::string>{
                               R"({"t":"signals","rows":[[1,"",291,[[0,"2000","8000","",0],[1,"3","3","Drive",0]]]]})"});
    EXPECT_EQ(page.Tick(), std::vector<std::string>{}) << "nothing changed";
    page.Add(At(3, "123#411F03", 1));
    EXPECT_EQ(page.Tick(false), std::vector<std::string>{}) << "only with the table";
    EXPECT_EQ(page.Tick(), std::vector<std::string>{
                               R"({"t":"signals","rows":[[1,"",291,[[0,"2000.25","8001","",1],[1,"3","3","Drive",0]]]]})"});
    EXPECT_EQ(page.Ask("last can1 291"), std::vector<std::string>{
                                             R"({"t":"lastValues","bus":1,"word":291,"values":[[0,2000.25],[1,3]]})"});
    EXPECT_EQ(page.Ask("last can0 291"),
              std::vector<std::string>{R"({"t":"lastValues","bus":0,"word":291,"values":[]})"});
}

TEST(MonitorSignals, PlotsTheValuesOfEachFrameSinceTheLastTick) {
    Fixture page;
    page.Ask("plot can1 291 0");
    page.Ask("plot can1 291 9");  // beyond the message's signals: nothing
    page.Add(At(10, "123#0400", 1));
    page.Add(At(20, "123#0400", 0));  // can0's 123 is no message
    page.Add(At(30, "123#0800", 1));
    EXPECT_EQ(page.Tick(false), std::vector<std::string>{R"({"t":"plot","series":[[1,291,0,[10,30],[1,2]]]})"});
    EXPECT_EQ(page.Tick(false), std::vector<std::string>{}) << "each value once";
    page.Ask("unplot can1 291 0");
    page.Add(At(40, "123#0C00", 1));
    EXPECT_EQ(page.Tick(false), std::vector<std::string>{});
}

TEST(MonitorSignals, APagesOwnFileGoesFirstAndABrokenOneIsRefusedWithTheReadersMessage) {
    Fixture page(std::nullopt);
    EXPECT_EQ(page.Ask("dbc broken.dbc\nVERSION \"\"\nBO_ 291 Engine 8 ECU\n"),
              std::vector<std::string>{R"({"t":"dbcLoaded","ok":false,"text":"broken.dbc: line 2: expected ':' after the message name, found '8'"})"});
    const std::vector<std::string> loaded =
        page.Ask("dbc own.dbc\nVERSION \"\"\nBO_ 291 Own: 1 X\n SG_ Bit : 0|1@1+ (1,0) [0|1] \"\" X\n");
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], R"({"t":"dbc","files":[)"
                         R"({"name":"own.dbc","bus":-1,"page":true,"messages":[[291,"Own",1,[["Bit","",0,1,[]]]]]},)"
                         R"({"name":"engine.dbc","bus":-1,"page":false,"messages":[[291,"Engine",8,)"
                         R"([["Rpm","rpm",0,16000,[]],["Gear","",0,7,[[3,"Drive"]]]]]]}]})");
    EXPECT_EQ(loaded[1], R"({"t":"dbcLoaded","ok":true,"text":"own.dbc: 1 messages, 1 signals"})");
    EXPECT_EQ(page.Ask("encode can0 291 Bit=1"),
              std::vector<std::string>{R"({"t":"encoded","ok":true,"frame":"123#01","text":""})"});
}

}  // namespace
}  // namespace taverlin::server::monitor
