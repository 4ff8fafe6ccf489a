// One HTTP connection to the monitor: the page's files, the download of the
// kept frames (/candump.log, handed to a LogDownload) and the upgrade of
// /feed to a page's WebSocket. Every request passes the request guard
// first; the connection stays open between requests (keep-alive) up to a
// time limit, and holds one of the monitor's connection slots meanwhile.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/monitor/slot_count.h"
#include "server/monitor/web.h"

namespace taverlin::server::monitor {

class MonitorCore;

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, MonitorCore& core, std::string peer, Slot slot);
    void Start();

private:
    void Read();
    void Serve(http::request<http::string_body> request);
    using Headers = std::vector<std::pair<std::string, std::string>>;
    void Respond(http::status status, std::string type, std::string body, bool keep_alive, const Headers& extra = {});
    void Refuse(http::status status, std::string text) {
        Respond(status, "text/plain; charset=utf-8", std::move(text) + "\n", false);
    }

    beast::tcp_stream stream_;
    MonitorCore& core_;
    std::string peer_;
    Slot slot_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace taverlin::server::monitor
