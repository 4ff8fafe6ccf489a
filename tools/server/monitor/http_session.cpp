#include "server/monitor/http_session.h"

#include <chrono>
#include <utility>

#include "server/monitor/log_download.h"
#include "server/monitor/monitor_core.h"
#include "server/monitor/page_assets.h"
#include "server/monitor/request_guard.h"
#include "server/monitor/response_headers.h"

namespace taverlin::server::monitor {
namespace {

constexpr auto kIdleLimit = std::chrono::seconds(30);
constexpr uint64_t kLongestBody = 4096;

beast::string_view Header(const http::request<http::string_body>& request, http::field field) {
    const auto found = request.find(field);
    return found == request.end() ? beast::string_view() : found->value();
}

}  // namespace

HttpSession::HttpSession(tcp::socket socket, MonitorCore& core, std::string peer, Slot slot)
    : stream_(std::move(socket)), core_(core), peer_(std::move(peer)), slot_(std::move(slot)) {}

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
    const auto origin = request.find(http::field::origin);
    const GuardVerdict verdict =
        JudgeRequest({request[http::field::host],
                      origin == request.end() ? std::nullopt : std::optional<std::string_view>(origin->value()),
                      request.target(), Header(request, http::field::cookie)},
                     core_.guard());
    if (!verdict.refusal.empty()) {
        Refuse(http::status::forbidden, verdict.refusal);
        return;
    }
    const beast::string_view target = request.target();
    const std::string path(target.substr(0, target.find('?')));
    if (websocket::is_upgrade(request)) {
        if (path != "/feed") {
            Refuse(http::status::not_found, "the feed is /feed");
            return;
        }
        Slot page = core_.pages().Take();
        if (!page) {
            Refuse(http::status::service_unavailable,
                   "the monitor serves " + std::to_string(core_.pages().most()) + " pages at most");
            return;
        }
        stream_.expires_never();
        core_.OpenPage(stream_.release_socket(), std::move(request), peer_, std::move(page));
        return;
    }
    if (request.method() != http::verb::get) {
        Refuse(http::status::method_not_allowed, "only GET");
        return;
    }
    if (path == "/candump.log") {
        Slot download = core_.downloads().Take();
        if (!download) {
            Refuse(http::status::service_unavailable, "the monitor sends " + std::to_string(core_.downloads().most()) +
                                                          " downloads at once at most: try again when one has ended");
            return;
        }
        std::make_shared<LogDownload>(stream_.release_socket(), core_, std::move(download), peer_)->Start();
        return;
    }
    const PageAsset* asset = FindPageAsset(path);
    if (asset == nullptr) {
        Respond(http::status::not_found, "text/plain; charset=utf-8", "no such file\n", keep_alive);
        return;
    }
    Headers extra;
    // From the address the server printed: the page's own requests carry
    // the token in the cookie from here on.
    if (verdict.token_in_query) extra.emplace_back("Set-Cookie", TokenCookie(core_.guard()));
    Respond(http::status::ok, std::string(asset->type),
            std::string(reinterpret_cast<const char*>(asset->data), asset->size), keep_alive, extra);
}

void HttpSession::Respond(http::status status, std::string type, std::string body, bool keep_alive,
                          const Headers& extra) {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    MarkResponse(*response, type);
    for (const auto& [name, value] : extra) response->set(name, value);
    response->keep_alive(keep_alive);
    response->body() = std::move(body);
    response->prepare_payload();
    http::async_write(stream_, *response,
                      [this, self = shared_from_this(), response, keep_alive](beast::error_code failed, size_t) {
                          if (!failed && keep_alive) {
                              Read();
                              return;
                          }
                          beast::error_code ignored;
                          stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                      });
}

}  // namespace taverlin::server::monitor
