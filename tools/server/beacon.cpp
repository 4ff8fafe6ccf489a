#include "server/beacon.h"

#include <chrono>
#include <utility>

namespace taverlin::server {
namespace {

constexpr uint16_t kBeaconPort = 42000;
constexpr auto kBeaconInterval = std::chrono::seconds(2);

// Names and URLs go into attribute values and text.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

}  // namespace

std::string BeaconText(const std::string& name, const std::string& url, const std::vector<std::string>& buses) {
    std::string text = "<CANBeacon name=\"" + Escaped(name) + "\" type=\"adapter\" description=\"taverlin-server\"><URL>" +
                       Escaped(url) + "</URL>";
    for (const std::string& bus : buses) text += "<Bus name=\"" + Escaped(bus) + "\"/>";
    return text + "</CANBeacon>";
}

Beacon::Beacon(asio::io_context& io) : socket_(io), timer_(io) {}

bool Beacon::Start(std::string text, std::string& error) {
    text_ = std::move(text);
    asio::error_code failed;
    socket_.open(asio::ip::udp::v4(), failed);
    // Sockets refuse to send to the broadcast address without this option.
    if (!failed) socket_.set_option(asio::socket_base::broadcast(true), failed);
    if (failed) {
        error = "no beacon: " + failed.message();
        return false;
    }
    Send();
    return true;
}

void Beacon::Stop() {
    timer_.cancel();
    asio::error_code ignored;
    socket_.close(ignored);
}

void Beacon::Send() {
    // A failed send is dropped and the timer is armed all the same, so the next round tries again.
    asio::error_code ignored;
    socket_.send_to(asio::buffer(text_), asio::ip::udp::endpoint(asio::ip::address_v4::broadcast(), kBeaconPort), 0,
                    ignored);
    timer_.expires_after(kBeaconInterval);
    // The handler holds a bare this, so the Beacon must outlive the pending wait; a cancelled wait
    // completes with an error and schedules nothing more.
    timer_.async_wait([this](const asio::error_code& error) {
        if (!error) Send();
    });
}

}  // namespace taverlin::server
