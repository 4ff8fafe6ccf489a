// The buses a client may open, by name, the server-wide client limit, and
// a hub whose converter went away and came back.
#include "server/bus_directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "server/bus_hub.h"
#include "server/client_session.h"

namespace taverlin::server {
namespace {

class Buses : public testing::Test {
protected:
    std::shared_ptr<ClientSession> Session() {
        return std::make_shared<ClientSession>(asio::ip::tcp::socket(io_), directory_, "peer");
    }
    BusHub& Hub(size_t i) { return *hubs_[i]; }

    asio::io_context io_;
    DeviceLink device_;  // never opened: nothing here reaches a converter
    std::vector<std::unique_ptr<BusHub>> hubs_ = [this] {
        std::vector<std::unique_ptr<BusHub>> hubs;
        for (const char* name : {"can0", "vcan7", "can1"})
            hubs.push_back(std::make_unique<BusHub>(io_, device_, HubSettings{name, false},
                                                    [](const tools::BusFrame&) { return std::string(); }));
        return hubs;
    }();
    BusDirectory directory_{{{"can0", "COM3", hubs_[0].get(), &device_},
                             {"vcan7", "/dev/ttyUSB1", hubs_[1].get(), &device_},
                             {"can1", "COM4", hubs_[2].get(), &device_}},
                            2};
};

TEST_F(Buses, ANameFindsItsOwnHubOnly) {
    const struct {
        const char* name;
        BusHub* hub;
    } rows[] = {{"can0", &Hub(0)}, {"vcan7", &Hub(1)}, {"can1", &Hub(2)},
                {"can2", nullptr}, {"CAN0", nullptr},  {"", nullptr},     {"can0 ", nullptr}};
    for (const auto& row : rows) EXPECT_EQ(directory_.Find(row.name), row.hub) << "'" << row.name << "'";
    EXPECT_EQ(directory_.Names(), "can0, vcan7, can1");
    EXPECT_EQ(directory_.Single(), nullptr) << "several buses: a client must name one";
    const BusDirectory one({{"can0", "COM3", &Hub(0), &device_}}, 1);
    EXPECT_EQ(one.Single(), &Hub(0));
    EXPECT_EQ(one.Names(), "can0");
}

TEST_F(Buses, TheLimitCountsTheClientsOfEveryBusTogether) {
    const auto first = Session();
    const auto second = Session();
    const auto third = Session();
    ASSERT_TRUE(directory_.Admit(first));
    ASSERT_TRUE(directory_.Admit(second));
    EXPECT_FALSE(directory_.Admit(third));
    directory_.Release(third.get());  // one never admitted frees no place
    EXPECT_FALSE(directory_.Admit(third));
    directory_.Release(first.get());
    EXPECT_TRUE(directory_.Admit(third));
}

class Watcher : public BusObserver {
public:
    void OnReceived(const std::vector<tools::ReceivedFrame>&) override {}
    void OnSent(const tools::ReceivedFrame&, const std::string&) override {}
    void OnGone(std::string_view why) override { seen.push_back("gone: " + std::string(why)); }
    void OnBack() override { seen.push_back("back"); }
    void OnClosed(std::string_view why) override { seen.push_back("closed: " + std::string(why)); }
    std::vector<std::string> seen;
};

// A client on loopback, served by a session of the directory.
class Client {
public:
    Client(asio::io_context& io, BusDirectory& directory) : socket_(io) {
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
        socket_.connect(acceptor.local_endpoint());
        auto session = std::make_shared<ClientSession>(acceptor.accept(), directory, "peer");
        EXPECT_TRUE(directory.Admit(session));
        session->Start();
    }
    // Sends `command`, then runs the loop until `reply` has come or the
    // server closed the connection; all that came.
    std::string Ask(asio::io_context& io, const std::string& command, const std::string& reply) {
        asio::write(socket_, asio::buffer(command));
        return Await(io, reply);
    }
    std::string Await(asio::io_context& io, const std::string& reply) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received_.find(reply) == std::string::npos && !ended_ && std::chrono::steady_clock::now() < deadline) {
            io.run_for(std::chrono::milliseconds(10));
            io.restart();
            asio::error_code error;
            while (socket_.available(error) > 0 && !error) {
                char buffer[4096];
                received_.append(buffer, socket_.read_some(asio::buffer(buffer), error));
            }
            ended_ = ended_ || error || Peeked() == 0;
        }
        return received_;
    }

private:
    // 0 once the server closed its side.
    size_t Peeked() {
        socket_.non_blocking(true);
        char byte = 0;
        asio::error_code error;
        const size_t got = socket_.receive(asio::buffer(&byte, 1), asio::socket_base::message_peek, error);
        socket_.non_blocking(false);
        return error == asio::error::would_block ? 1 : got;
    }

    asio::ip::tcp::socket socket_;
    std::string received_;
    bool ended_ = false;
};

TEST_F(Buses, AClientOpensTheBusItNamesAndAnUnknownNameIsRefusedWithTheNames) {
    Client client(io_, directory_);
    EXPECT_EQ(client.Ask(io_, "< open vcan7 >", "< ok >"), "< hi >< ok >");
    EXPECT_EQ(Hub(1).clients(), 1u);
    EXPECT_EQ(Hub(0).clients() + Hub(2).clients(), 0u);
    Client stranger(io_, directory_);
    EXPECT_EQ(stranger.Ask(io_, "< open can2 >", "can1 >"),
              "< hi >< error unknown bus 'can2': this server offers can0, vcan7, can1 >");
}

TEST_F(Buses, AGoneConverterClosesItsBusAloneUntilItIsBack) {
    Watcher watcher;
    Hub(2).SetObserver(&watcher);
    Client leaving(io_, directory_);
    ASSERT_EQ(leaving.Ask(io_, "< open can1 >", "< ok >"), "< hi >< ok >");
    Client staying(io_, directory_);
    ASSERT_EQ(staying.Ask(io_, "< open can0 >", "< ok >"), "< hi >< ok >");
    Hub(2).Gone("COM4: the port hung up");
    EXPECT_EQ(leaving.Await(io_, "never"), "< hi >< ok >< error the converter went away: COM4: the port hung up >");
    EXPECT_EQ(Hub(2).clients(), 0u);
    EXPECT_EQ(Hub(0).clients(), 1u) << "another bus keeps its clients";
    Client late(io_, directory_);
    EXPECT_EQ(late.Ask(io_, "< open can1 >", "come back >"),
              "< hi >< error the converter of can1 is gone: the server waits for it to come back >");
    Hub(2).Back();
    Client back(io_, directory_);
    EXPECT_EQ(back.Ask(io_, "< open can1 >", "< ok >"), "< hi >< ok >");
    EXPECT_EQ(watcher.seen, (std::vector<std::string>{"gone: COM4: the port hung up", "back"}));
}

}  // namespace
}  // namespace taverlin::server
