// Boost.Beast on Boost.Asio, as the monitor's HTTP and WebSocket side uses
// them: on the monitor's own io_context, apart from the server's standalone
// Asio loop.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace taverlin::server::monitor {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

}  // namespace taverlin::server::monitor
