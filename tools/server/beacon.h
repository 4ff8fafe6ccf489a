// The discovery beacon: every two seconds a UDP broadcast to port 42000
// that names the server, its address and its buses, as socketcand clients
// look for it.
//   BeaconText("lab", "can://10.0.0.5:29536", {"can0", "can1"}) ->
//   <CANBeacon name="lab" type="adapter" description="taverlin-server">
//   <URL>can://10.0.0.5:29536</URL><Bus name="can0"/><Bus name="can1"/></CANBeacon>
#pragma once

#include <asio.hpp>
#include <string>
#include <vector>

namespace taverlin::server {

std::string BeaconText(const std::string& name, const std::string& url, const std::vector<std::string>& buses);

class Beacon {
public:
    explicit Beacon(asio::io_context& io);
    // False with a message in `error` when no broadcast socket can be had.
    bool Start(std::string text, std::string& error);
    void Stop();

private:
    void Send();

    asio::ip::udp::socket socket_;
    asio::steady_timer timer_;
    std::string text_;
};

}  // namespace taverlin::server
