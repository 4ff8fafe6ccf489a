// The monitor over two buses, end to end on loopback: a door with two fake
// hubs, a page's feed and the download. What each bus's hub hands over
// reaches the page marked with its bus, each bus has its fixed-view rows,
// statistics and converter state, the page's frames go to the bus it names,
// and the download names each frame's bus.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_hub_door.h"
#include "server/monitor/monitor_engine.h"
#include "server/monitor/web.h"

namespace taverlin::server::monitor {
namespace {

constexpr auto kLimit = std::chrono::seconds(20);
constexpr int kMostMessages = 500;

ConverterConfig Line(uint32_t baud, int can_type) {
    ConverterConfig config;
    config.uart.baud = baud;
    config.can.type = can_type;
    return config;
}

struct Submitted {
    size_t bus;
    uint32_t id;
    std::shared_ptr<FrameSource> source;
};

// A page's feed, read with a bound on each wait.
class PageFeed {
public:
    explicit PageFeed(const tcp::endpoint& server) {
        beast::get_lowest_layer(ws_).connect(server);
        ws_.handshake("127.0.0.1:" + std::to_string(server.port()), "/feed");
    }
    ~PageFeed() {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    void Send(const std::string& text) { ws_.write(net::buffer(text)); }

    // The next message of kind `kind` holding `needle`; every message read
    // on the way goes to `passed`. Empty when none came in time.
    std::string Until(const std::string& kind, const std::string& needle, std::vector<std::string>* passed = nullptr) {
        for (int i = 0; i < kMostMessages; ++i) {
            const std::string message = Next();
            if (message.empty()) return message;
            if (passed != nullptr) passed->push_back(message);
            if (message.rfind("{\"t\":\"" + kind + "\"", 0) == 0 && message.find(needle) != std::string::npos)
                return message;
        }
        return std::string();
    }

private:
    std::string Next() {
        bool done = false;
        beast::error_code failed;
        ws_.async_read(buffer_, [&](beast::error_code error, size_t) {
            failed = error;
            done = true;
        });
        io_.restart();
        io_.run_for(kLimit);
        if (!done || failed) return std::string();
        std::string message = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        return message;
    }

    net::io_context io_;
    websocket::stream<beast::tcp_stream> ws_{io_};
    beast::flat_buffer buffer_;
};

tcp::endpoint Endpoint(const MonitorEngine& engine) {
    const std::string text = engine.endpoint();  // "127.0.0.1:PORT"
    const size_t colon = text.rfind(':');
    return {net::ip::make_address(text.substr(0, colon)), static_cast<uint16_t>(std::stoi(text.substr(colon + 1)))};
}

std::string Download(const tcp::endpoint& server, std::string& disposition) {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(server);
    http::request<http::empty_body> request(http::verb::get, "/candump.log", 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(server.port()));
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    disposition = std::string(response[http::field::content_disposition]);
    return response.body();
}

std::vector<tools::ReceivedFrame> Frames(uint64_t micros, uint32_t id, uint8_t byte) {
    tools::ReceivedFrame frame;
    frame.micros = micros;
    frame.frame.id = id;
    frame.frame.len = 1;
    frame.frame.data[0] = byte;
    return {frame};
}

class MonitorBuses : public ::testing::Test {
protected:
    void SetUp() override {
        MonitorSettings settings;
        settings.token = false;
        std::string error;
        ASSERT_TRUE(engine_->Start(settings, error)) << error;
        server_ = Endpoint(*engine_);
    }

    // What the monitor submitted, once it is `count` frames (or the limit passed).
    std::vector<Submitted> submitted(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (submitted_.size() >= count || std::chrono::steady_clock::now() > deadline) return submitted_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::mutex mutex_;
    std::vector<Submitted> submitted_;
    FakeHubDoor door_{{{"can0", "COM3", nullptr, nullptr}, {"can1", "/dev/ttyUSB1", nullptr, nullptr}},
                      {Line(115200, 0), Line(2000000, 1)},
                      [this](size_t bus, const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& source) {
                          std::lock_guard<std::mutex> lock(mutex_);
                          submitted_.push_back({bus, frame.id, source});
                      }};
    std::unique_ptr<MonitorEngine> engine_ = MakeMonitorEngine(door_);
    tcp::endpoint server_;
};

TEST_F(MonitorBuses, EachBusReachesThePageAsItsOwn) {
    PageFeed page(server_);
    const std::string hello = page.Until("hello", "");
    EXPECT_NE(hello.find("{\"bus\":\"can0\",\"port\":\"COM3\",\"fd\":false,\"baud\":115200,"), std::string::npos)
        << hello;
    EXPECT_NE(hello.find("{\"bus\":\"can1\",\"port\":\"/dev/ttyUSB1\",\"fd\":true,\"baud\":2000000,"),
              std::string::npos)
        << hello;
    // The same identifier on both buses, in time order across them.
    engine_->observer(1).OnReceived(Frames(1000000, 0x100, 0x11));
    engine_->observer(0).OnReceived(Frames(2000000, 0x100, 0x22));
    engine_->observer(1).OnSent(Frames(3000000, 0x200, 0x33).front(), "127.0.0.1:5000");
    std::vector<std::string> seen;
    EXPECT_NE(page.Until("rows", ",1,\"127.0.0.1:5000\",512,1,0,1,\"33\",null]", &seen), "");
    std::string all;
    for (const std::string& message : seen) all += message;
    EXPECT_NE(all.find(",1000000,1,\"\",256,1,0,1,\"11\",null]"), std::string::npos) << all;
    EXPECT_NE(all.find(",2000000,0,\"\",256,1,0,1,\"22\",null]"), std::string::npos) << all;
    // A fixed-view row for each bus's 100; then the statistics of each.
    EXPECT_NE(page.Until("table", "[1,\"\",1,0,0,1000000,256,1,0,1,\"11\""), "");
    const std::string stats0 = page.Until("stats", "\"bus\":0,");
    EXPECT_NE(stats0.find("\"bytesRead\":111,"), std::string::npos) << stats0;
    const std::string stats1 = page.Until("stats", "\"bus\":1,");
    EXPECT_NE(stats1.find("\"bytesRead\":222,"), std::string::npos) << stats1;

    std::string disposition;
    EXPECT_EQ(Download(server_, disposition),
              "(1.000000) can1 100#11\n(2.000000) can0 100#22\n(3.000000) can1 200#33\n");
    EXPECT_EQ(disposition, "attachment; filename=\"candump.log\"");
}

TEST_F(MonitorBuses, APageWatchesOneBusOrAll) {
    PageFeed page(server_);
    ASSERT_NE(page.Until("hello", ""), "");
    page.Send("bus can1");
    EXPECT_NE(page.Until("filter", "\"bus\":\"can1\""), "");
    engine_->observer(0).OnReceived(Frames(1000000, 0x300, 0));
    engine_->observer(1).OnReceived(Frames(2000000, 0x301, 0));
    std::vector<std::string> seen;
    EXPECT_NE(page.Until("rows", ",1,\"\",769,", &seen), "");
    EXPECT_NE(page.Until("table", "[1,\"\",1,0,0,2000000,769,", &seen), "");
    for (const std::string& message : seen) EXPECT_EQ(message.find(",768,"), std::string::npos) << message;
    page.Send("bus");
    EXPECT_NE(page.Until("filter", "\"bus\":\"\""), "");
    engine_->observer(0).OnReceived(Frames(3000000, 0x302, 0));
    EXPECT_NE(page.Until("rows", ",0,\"\",770,"), "");
}

TEST_F(MonitorBuses, FramesGoToTheBusThePageNamesAndRefusalsNameIt) {
    PageFeed page(server_);
    ASSERT_NE(page.Until("hello", ""), "");
    page.Send("send can1 123#11");
    EXPECT_NE(page.Until("reply", "\"ok\":true,\"text\":\"sent 123#11 on can1\""), "");
    page.Send("send can7 123#11");
    EXPECT_NE(page.Until("reply", "\"ok\":false,\"text\":\"no bus 'can7': the monitor watches can0, can1\""), "");
    page.Send("cyclic 1 1000 can0 124#22");
    EXPECT_NE(page.Until("reply", "\"text\":\"job 1 sends 124#22 on can0 every 1000 ms\""), "");
    // Its first frame goes at once, the next a second later.
    const std::vector<Submitted> submitted = this->submitted(2);
    page.Send("stop 1");
    EXPECT_NE(page.Until("reply", "\"text\":\"job 1 stopped\""), "");
    ASSERT_EQ(submitted.size(), 2u);
    EXPECT_EQ(submitted[0].bus, 1u);
    EXPECT_EQ(submitted[0].id, 0x123u);
    EXPECT_EQ(submitted[1].bus, 0u);
    EXPECT_EQ(submitted[1].id, 0x124u);
    // The hub of can1 refuses the frame.
    submitted[0].source->Reply("< error the frame is longer than the bus carries >");
    EXPECT_NE(page.Until("reply", "\"ok\":false,\"text\":\"can1: the frame is longer than the bus carries\""), "");
}

TEST_F(MonitorBuses, ThePageHearsWhenABusConverterGoesAndComesBack) {
    PageFeed page(server_);
    ASSERT_NE(page.Until("hello", ""), "");
    engine_->observer(1).OnGone("the port went away");
    EXPECT_NE(page.Until("gone", "{\"t\":\"gone\",\"bus\":1,\"gone\":true,\"why\":\"the port went away\"}"), "");
    // A page that opens now hears it at once.
    PageFeed later(server_);
    std::vector<std::string> seen;
    EXPECT_NE(later.Until("gone", "\"bus\":1,\"gone\":true", &seen), "");
    EXPECT_NE(seen.front().find("\"t\":\"hello\""), std::string::npos) << "after the hello";
    engine_->observer(1).OnBack();
    EXPECT_NE(page.Until("gone", "{\"t\":\"gone\",\"bus\":1,\"gone\":false,\"why\":\"\"}"), "");
    // The other bus carries on all the while.
    engine_->observer(0).OnReceived(Frames(1000000, 0x100, 0));
    EXPECT_NE(page.Until("rows", ",0,\"\",256,"), "");
}

}  // namespace
}  // namespace taverlin::server::monitor
