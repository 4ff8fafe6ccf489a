// The TCP side: accepts clients on one address, turns away those the allow
// list does not name and those beyond the server's client limit, each with
// an error message, and lets the rest open one of the buses.
#pragma once

#include <asio.hpp>
#include <string>

#include "server/accept_failures.h"
#include "server/allow_list.h"
#include "server/bus_directory.h"

namespace taverlin::server {

class Listener {
public:
    Listener(asio::io_context& io, BusDirectory& buses, AllowList allow);

    // False with a message in `error` when the address cannot be bound.
    bool Listen(const std::string& host, uint16_t port, std::string& error);
    asio::ip::tcp::endpoint endpoint() const;
    void Stop();

private:
    void Accept();
    void Admit(asio::ip::tcp::socket socket);
    // See AcceptFailures.
    void RetryLater(const asio::error_code& error);

    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    AcceptFailures failures_{"", "clients"};
    BusDirectory& buses_;
    AllowList allow_;
};

// "1.2.3.4:5" and "[::1]:5".
std::string EndpointText(const asio::ip::tcp::endpoint& endpoint);

}  // namespace taverlin::server
