/*
 * Serves one connection as a loop: Read takes a request, Serve picks the answer, and Respond
 * writes it and calls Read again if the connection stays open. An accepted upgrade leaves the
 * loop, handing the socket to the core. Each pending operation holds a shared pointer to the
 * session, so it must be owned by a shared_ptr before Start, and it goes away once nothing is
 * pending.
 */
#include "server/monitor/http_session.h"

#include <chrono>
#include <utility>

#include "server/monitor/monitor_core.h"
#include "server/monitor/page_assets.h"
#include "server/monitor/request_guard.h"

namespace taverlin::server::monitor {
namespace {

constexpr auto kIdleLimit = std::chrono::seconds(30);
constexpr uint64_t kLongestBody = 4096;

}  // namespace

HttpSession::HttpSession(tcp::socket socket, MonitorCore& core, std::string peer)
    : stream_(std::move(socket)), core_(core), peer_(std::move(peer)) {}

void HttpSession::Start() { Read(); }

void HttpSession::Read() {
    // A parser serves for one message only, so each request gets a new one. buffer_ stays, since
    // it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kLongestBody);
    // Set once for each turn of the loop; Respond sets no deadline of its own.
    stream_.expires_after(kIdleLimit);
    http::async_read(stream_, buffer_, *parser_, [this, self = shared_from_this()](beast::error_code failed, size_t) {
        // A timeout, a closed connection and a body beyond kLongestBody all end here, without a
        // response.
        if (failed) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
            return;
        }
        Serve(parser_->release());
    });
}

void HttpSession::Serve(http::request<http::string_body> request) {
    const bool keep_alive = request.keep_alive();
    // A missing Origin and an empty one look the same as text, so the guard is also told whether
    // the field was there.
    const auto origin = request.find(http::field::origin);
    const std::string refusal =
        RequestRefusal(request[http::field::host], origin == request.end() ? beast::string_view() : origin->value(),
                       origin != request.end(), core_.machine_name());
    if (!refusal.empty()) {
        Respond(http::status::forbidden, "text/plain; charset=utf-8", refusal + "\n", false);
        return;
    }
    // The query is cut off: "/feed?x=1" gives "/feed".
    const beast::string_view target = request.target();
    const std::string path(target.substr(0, target.find('?')));
    if (websocket::is_upgrade(request)) {
        if (path != "/feed") {
            Respond(http::status::not_found, "text/plain; charset=utf-8", "the feed is /feed\n", false);
            return;
        }
        // Asked before the upgrade, while a plain HTTP answer can still be given.
        if (core_.Full()) {
            Respond(http::status::service_unavailable, "text/plain; charset=utf-8",
                    "the monitor serves " + std::to_string(MonitorCore::kMostPages) + " pages at most\n", false);
            return;
        }
        // The deadline belongs to stream_, so it is lifted before the socket leaves it. No new
        // read follows, which ends this session.
        stream_.expires_never();
        core_.OpenPage(stream_.release_socket(), std::move(request), peer_);
        return;
    }
    if (request.method() != http::verb::get) {
        Respond(http::status::method_not_allowed, "text/plain; charset=utf-8", "only GET\n", false);
        return;
    }
    if (path == "/candump.log") {
        uint64_t let_go = 0;
        std::string log = core_.CandumpLog(let_go);
        // The page says how many older frames the server no longer had.
        Respond(http::status::ok, "text/plain; charset=utf-8", std::move(log), keep_alive,
                {{"Content-Disposition", "attachment; filename=\"" + core_.bus_name() + ".log\""},
                 {"X-Frames-Let-Go", std::to_string(let_go)}});
        return;
    }
    const PageAsset* asset = FindPageAsset(path);
    if (asset == nullptr) {
        Respond(http::status::not_found, "text/plain; charset=utf-8", "no such file\n", keep_alive);
        return;
    }
    Respond(http::status::ok, std::string(asset->type),
            std::string(reinterpret_cast<const char*>(asset->data), asset->size), keep_alive);
}

void HttpSession::Respond(http::status status, std::string type, std::string body, bool keep_alive,
                          const Headers& extra) {
    // 11 stands for HTTP/1.1. The write only refers to the response, so the handler holds a share
    // of it until the write is over.
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::server, "taverlin-server");
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-store");
    // The page is framed by no one else's.
    response->set("X-Frame-Options", "DENY");
    response->set("X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : extra) response->set(name, value);
    response->keep_alive(keep_alive);
    response->body() = std::move(body);
    // Sets the Content-Length from the body, so it has to come after the body is in place.
    response->prepare_payload();
    http::async_write(stream_, *response,
                      [this, self = shared_from_this(), response, keep_alive](beast::error_code failed, size_t) {
                          if (!failed && keep_alive) {
                              // The next request is read only after this response is written,
                              // which keeps answers in the order of the requests.
                              Read();
                              return;
                          }
                          beast::error_code ignored;
                          stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                      });
}

}  // namespace taverlin::server::monitor
