#include "server/listener.h"

#include <memory>
#include <utility>

#include "server/client_session.h"

namespace taverlin::server {

std::string EndpointText(const asio::ip::tcp::endpoint& endpoint) {
    const std::string host = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port());
}

Listener::Listener(asio::io_context& io, BusDirectory& buses, AllowList allow)
    : acceptor_(io), retry_(io), buses_(buses), allow_(std::move(allow)) {}

bool Listener::Listen(const std::string& host, uint16_t port, std::string& error) {
    asio::error_code failed;
    const asio::ip::address address = asio::ip::make_address(host, failed);
    if (failed) {
        error = "'" + host + "' is not an IP address";
        return false;
    }
    const asio::ip::tcp::endpoint endpoint(address, port);
    acceptor_.open(endpoint.protocol(), failed);
    // Each step runs only if those before it succeeded, so the error reported is the first one.
    // Address reuse has to be set before bind to affect it.
    if (!failed) acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), failed);
    if (!failed) acceptor_.bind(endpoint, failed);
    if (!failed) acceptor_.listen(asio::socket_base::max_listen_connections, failed);
    if (failed) {
        error = "cannot listen on " + EndpointText(endpoint) + ": " + failed.message();
        return false;
    }
    Accept();
    return true;
}

asio::ip::tcp::endpoint Listener::endpoint() const {
    asio::error_code ignored;
    return acceptor_.local_endpoint(ignored);
}

void Listener::Stop() {
    asio::error_code ignored;
    retry_.cancel();
    acceptor_.close(ignored);
}

void Listener::Accept() {
    acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (error) {
            RetryLater(error);
            return;
        }
        failures_.Succeeded();
        Admit(std::move(socket));
        Accept();
    });
}

void Listener::Admit(asio::ip::tcp::socket socket) {
    asio::error_code failed;
    const asio::ip::tcp::endpoint remote = socket.remote_endpoint(failed);
    if (failed) return;
    auto session = std::make_shared<ClientSession>(std::move(socket), buses_, EndpointText(remote));
    if (!allow_.Allows(remote.address()))
        session->Refuse("this address may not connect");
    else if (!buses_.Admit(session))
        session->Refuse("the server serves " + std::to_string(buses_.max_clients()) + " clients at most");
    else
        session->Start();
}

void Listener::RetryLater(const asio::error_code& error) {
    failures_.Failed(error.message());
    retry_.expires_after(kAcceptRetryPause);
    retry_.async_wait([this](const asio::error_code& cancelled) {
        if (!cancelled && acceptor_.is_open()) Accept();
    });
}

}  // namespace taverlin::server
