#include "server/monitor/page_session.h"

#include <chrono>
#include <utility>

#include "common/can_text.h"
#include "server/monitor/feed_messages.h"
#include "server/monitor/monitor_core.h"
#include "server/server_log.h"

namespace taverlin::server::monitor {
namespace {

constexpr size_t kLongestCommand = 4096;

// The page as one bus's hub sees a sender: refusals come back on the hub's
// loop, named with the bus, and are handed to the monitor's thread, to a
// page that may be gone.
class PageSource : public FrameSource {
public:
    PageSource(net::io_context& io, std::weak_ptr<PageSession> page, std::string peer, std::string bus)
        : io_(io), page_(std::move(page)), peer_(std::move(peer)), bus_(std::move(bus)) {}

    const std::string& peer() const override { return peer_; }
    void Reply(std::string_view message) override {
        // "< error TEXT >" -> "can1: TEXT"
        std::string text(message);
        if (text.rfind("< error ", 0) == 0 && text.size() >= 10) text = text.substr(8, text.size() - 10);
        text = bus_ + ": " + text;
        net::post(io_, [page = page_, text] {
            if (auto alive = page.lock()) alive->Send(ReplyMessage(false, text));
        });
    }

private:
    net::io_context& io_;
    std::weak_ptr<PageSession> page_;
    std::string peer_;
    std::string bus_;
};

}  // namespace

PageSession::PageSession(tcp::socket socket, MonitorCore& core, std::string peer, Slot slot)
    : ws_(std::move(socket)),
      core_(core),
      peer_(std::move(peer)),
      slot_(std::move(slot)),
      signals_(SignalBook(core.dbc_files()), core.bus_names()) {}

void PageSession::Accept(http::request<http::string_body> request) {
    auto timeout = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeout.idle_timeout = kIdleLimit;
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    // A DBC file comes in one message; every other command is short.
    ws_.read_message_max(PageSignals::kLongestFile + kLongestCommand);
    ws_.async_accept(request, [this, self = shared_from_this()](beast::error_code failed) {
        if (failed) return;
        for (const std::string& bus : core_.bus_names())
            sources_.push_back(std::make_shared<PageSource>(core_.io(), weak_from_this(), "page " + peer_, bus));
        Log("page " + peer_ + " connected to the monitor");
        core_.Join(shared_from_this());
        Send(signals_.Catalog());
        Read();
    });
}

void PageSession::Read() {
    ws_.async_read(input_, [this, self = shared_from_this()](beast::error_code failed, size_t) {
        if (failed) {
            if (failed == beast::error::timeout)
                Log("page " + peer_ + " dropped: it answered nothing for " + std::to_string(kIdleLimit.count()) +
                    " s");
            End();
            return;
        }
        const std::string text = beast::buffers_to_string(input_.data());
        input_.consume(input_.size());
        if (!closing_) Handle(text);
        if (!ended_) Read();
    });
}

void PageSession::Handle(const std::string& text) {
    using Kind = PageCommand::Kind;
    if (text.size() > kLongestCommand && text.rfind("dbc ", 0) != 0) {
        Send(ReplyMessage(false, "a command is " + std::to_string(kLongestCommand) + " bytes at most"));
        return;
    }
    std::vector<std::string> replies;
    if (signals_.Handle(text, core_.table(), replies)) {
        for (std::string& reply : replies) Send(std::move(reply));
        return;
    }
    PageCommand command;
    std::string error;
    if (!ParsePageCommand(text, core_.bus_names(), command, error)) {
        Send(ReplyMessage(false, error));
        return;
    }
    // What changes the bus or what the other pages see.
    const bool shared = command.kind == Kind::kSend || command.kind == Kind::kCyclic || command.kind == Kind::kReset;
    if (shared && core_.read_only()) {
        Send(ReplyMessage(false, std::string("this monitor is read-only: the server was started with --http-read-only") +
                                     (command.kind == Kind::kReset ? ", so the fixed view is not reset"
                                                                   : ", so it sends nothing")));
        return;
    }
    switch (command.kind) {
    case Kind::kFilter: {
        tools::FrameFilter next;
        if (!next.Add(command.text, error)) {
            Send(ReplyMessage(false, error));
            return;
        }
        filter_.frames = next;
        ChangedFilter();
        return;
    }
    case Kind::kBus:
        filter_.bus = command.bus;
        ChangedFilter();
        return;
    case Kind::kSend:
        core_.Submit(*command.bus, command.frame, sources_[*command.bus]);
        Send(ReplyMessage(true, "sent " + tools::FormatFrame(command.frame) + " on " +
                                    core_.bus_names()[*command.bus]));
        return;
    case Kind::kCyclic:
        StartJob(command);
        Send(ReplyMessage(true, "job " + std::to_string(command.job) + " sends " + tools::FormatFrame(command.frame) +
                                    " on " + core_.bus_names()[*command.bus] + " every " +
                                    std::to_string(command.period_ms) + " ms",
                                command.job));
        return;
    case Kind::kStop:
        Send(ReplyMessage(true,
                          jobs_.erase(command.job) > 0 ? "job " + std::to_string(command.job) + " stopped"
                                                       : "job " + std::to_string(command.job) + " was not running",
                          command.job));
        return;
    case Kind::kPause:
    case Kind::kResume:
        paused_ = command.kind == Kind::kPause;
        return;
    case Kind::kReset:
        core_.ResetTable();
        Send(ReplyMessage(true, "the fixed view begins anew for every page"));
        return;
    }
}

// The views begin anew with what passes the page's new filter or bus.
void PageSession::ChangedFilter() {
    ResetTable();
    Send(FilterMessage(filter_.frames.Text(), filter_.bus ? core_.bus_names()[*filter_.bus] : std::string()));
}

// Each deadline counts from the first, so that the period does not drift;
// a stopped job's timer is cancelled by its destruction.
void PageSession::StartJob(const PageCommand& command) {
    Job& job = jobs_[command.job];
    job.bus = *command.bus;
    job.frame = command.frame;
    job.period_ms = command.period_ms;
    job.timer = std::make_unique<net::steady_timer>(ws_.get_executor());
    job.timer->expires_after(std::chrono::milliseconds(0));
    Tick(command.job);
}

void PageSession::Tick(uint32_t id) {
    net::steady_timer* timer = jobs_[id].timer.get();
    timer->async_wait([this, self = shared_from_this(), id, timer](beast::error_code failed) {
        const auto found = jobs_.find(id);
        if (failed || ended_ || found == jobs_.end() || found->second.timer.get() != timer) return;
        core_.Submit(found->second.bus, found->second.frame, sources_[found->second.bus]);
        timer->expires_at(timer->expiry() + std::chrono::milliseconds(found->second.period_ms));
        Tick(id);
    });
}

void PageSession::Publish(const TraceRing& ring, const TrafficTable& table, bool with_table, uint64_t now_micros) {
    if (closing_ || ended_) return;
    if (paused_) {
        next_row_ = ring.next();
    } else if (next_row_ < ring.next()) {
        Send(RowsMessage(ring, next_row_, filter_, kRowsPerPublish));
    }
    const bool reset = table_reset_;
    if (with_table && (table_reset_ || table.serial() > table_serial_)) {
        // Rows let go longer ago than the table remembers: the page starts over.
        const bool reset = table_reset_ || table_serial_ < table.evictions_known_since();
        Send(TableMessage(table, reset ? 0 : table_serial_, filter_, reset, now_micros));
        table_serial_ = table.serial();
        table_reset_ = false;
    }
    std::vector<std::string> signal_messages;
    signals_.Publish(ring, table, with_table, reset, signal_messages);
    for (std::string& message : signal_messages) Send(std::move(message));
}

void PageSession::ResetTable() {
    table_reset_ = true;
}

void PageSession::Send(std::string message) {
    if (closing_ || ended_) return;
    // queued_bytes_ includes the message now being written. Going over the limit ends the session;
    // no single message is skipped.
    if (queued_bytes_ + message.size() > kOutputLimit) {
        Log("page " + peer_ + " dropped: it left " + std::to_string(queued_bytes_) + " bytes unread");
        End();
        return;
    }
    queued_bytes_ += message.size();
    outbox_.push_back(std::move(message));
    Write();
}

void PageSession::Close(std::string_view why) {
    if (closing_ || ended_) return;
    // Has to come before closing_ is set, since Send ignores everything after that.
    Send(ClosedMessage(why));
    closing_ = true;
    jobs_.clear();
    Write();
}

void PageSession::Write() {
    // Beast allows one write at a time on a stream; the handler below calls Write again for the
    // next message.
    if (writing_ || ended_) return;
    if (outbox_.empty()) {
        if (closing_) {
            ws_.async_close(websocket::close_code::going_away,
                            [this, self = shared_from_this()](beast::error_code) { End(); });
            // Stays set, so the close is started only once and nothing is written after it.
            writing_ = true;
        }
        return;
    }
    writing_ = true;
    ws_.text(true);
    // The buffer points into the front element. Appending to a deque does not move its elements,
    // and this one is popped only in the handler.
    ws_.async_write(net::buffer(outbox_.front()), [this, self = shared_from_this()](beast::error_code failed, size_t) {
        writing_ = false;
        if (ended_) return;
        queued_bytes_ -= outbox_.front().size();
        outbox_.pop_front();
        if (failed) {
            End();
            return;
        }
        Write();
    });
}

void PageSession::End() {
    if (ended_) return;
    ended_ = true;
    jobs_.clear();
    // Free for the next page now, not once the last handler has let go.
    slot_ = Slot();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
    Log("page " + peer_ + " left the monitor");
    core_.Leave(this);
}

}  // namespace taverlin::server::monitor
