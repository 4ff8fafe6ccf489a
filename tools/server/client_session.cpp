#include "server/client_session.h"

#include <chrono>
#include <utility>

#include "server/bus_hub.h"
#include "server/server_log.h"
#include "socketcand/messages.h"

namespace taverlin::server {
namespace {

using socketcand::Command;
using socketcand::ErrorMessage;
using socketcand::Verb;

// python-can reads each of "< hi >", "< ok >" and "< ok >" with a recv of its
// own and compares it whole, so the first frames after "< rawmode >" wait
// this long (in the buffer, nothing is lost) to travel apart from the reply.
constexpr auto kReplySettle = std::chrono::milliseconds(50);
// Cyclic jobs faster than this would only fill the send queue: the serial
// line carries a frame in a fraction of a millisecond at best.
constexpr uint64_t kShortestCycleUs = 1000;
constexpr auto kLingerLimit = std::chrono::seconds(2);
constexpr int kKernelBuffer = 256 * 1024;

bool IsReceiveRule(Verb verb) {
    return verb == Verb::kSubscribe || verb == Verb::kFilter || verb == Verb::kUnsubscribe;
}

}  // namespace

ClientSession::ClientSession(asio::ip::tcp::socket socket, BusDirectory& buses, std::string peer)
    : socket_(std::move(socket)),
      hold_(socket_.get_executor()),
      linger_(socket_.get_executor()),
      buses_(buses),
      statistics_(socket_.get_executor()),
      peer_(std::move(peer)) {}

void ClientSession::Start() {
    admitted_ = true;
    asio::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    // A fixed kernel buffer keeps what a client may leave unread (this plus
    // kOutputLimit) the same on every system, rather than the megabytes that
    // loopback's autotuning grants.
    socket_.set_option(asio::socket_base::send_buffer_size(kKernelBuffer), ignored);
    Log(peer_ + " connected");
    Reply("< hi >");
    Read();
}

void ClientSession::Refuse(std::string_view why) {
    Log(peer_ + " refused: " + std::string(why));
    Queue(ErrorMessage(why));
    Linger();
}

void ClientSession::Read() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(input_), [this, self](const asio::error_code& error, size_t count) {
        if (error == asio::error::eof) {
            // A client closed or refused here has had its end logged.
            if (!closing_) Log(peer_ + " disconnected");
            disconnected_ = true;
            Finish();
            return;
        }
        if (error) {
            End(closing_ ? "" : "disconnected (" + error.message() + ")");
            return;
        }
        std::vector<socketcand::StreamItem> items;
        stream_.Feed(input_.data(), count, items);
        for (const socketcand::StreamItem& item : items) {
            if (closing_ || ended_) break;
            Handle(item);
        }
        if (!closing_ && !ended_) Read();
    });
}

void ClientSession::Handle(const socketcand::StreamItem& item) {
    using Kind = socketcand::StreamItem::Kind;
    if (item.kind == Kind::kGarbage) {
        Reply(ErrorMessage("bytes outside a command: commands stand between angle brackets"));
    } else if (item.kind == Kind::kOverlong) {
        Close("command longer than " + std::to_string(socketcand::kLongestCommand) + " bytes");
    } else {
        Command command;
        std::string error;
        if (socketcand::ParseCommand(item.text, fd_form_, command, error))
            Execute(command);
        else
            Reply(ErrorMessage(error));
    }
}

void ClientSession::Execute(const Command& command) {
    if (command.verb == Verb::kEcho) {
        if (mode_ == Mode::kNoBus)
            Reply("< echo >");
        else
            hub_->Echo(shared_from_this());
        return;
    }
    if (command.verb == Verb::kCounters) {
        const BusHub* counted = hub_ ? hub_ : buses_.Single();
        Reply(counted ? StatisticsReports::CountersMessage(*counted, command.counter_names) : NoBus());
        return;
    }
    if (mode_ == Mode::kNoBus) {
        if (command.verb == Verb::kOpen)
            Open(command.bus);
        else
            Reply(NoBus());
        return;
    }
    switch (command.verb) {
    case Verb::kOpen:
        Reply(ErrorMessage("a bus is open already"));
        break;
    case Verb::kRawMode:
        mode_ = Mode::kRaw;
        Reply("< ok >");
        held_ = true;
        hold_.expires_after(kReplySettle);
        hold_.async_wait([this, self = shared_from_this()](const asio::error_code& error) {
            if (error == asio::error::operation_aborted) return;  // a later rawmode holds anew
            held_ = false;
            Write();
        });
        break;
    case Verb::kBcmMode:
    case Verb::kControlMode:
        mode_ = command.verb == Verb::kBcmMode ? Mode::kBcm : Mode::kControl;
        Reply("< ok >");
        break;
    case Verb::kFdMode:
        // The first release's CAN FD forms, for the tools that speak them.
        fd_form_ = socketcand::FdForm::kFirstRelease;
        Reply("< ok >");
        break;
    case Verb::kRecvOwn:
    case Verb::kTxMarks:
        (command.verb == Verb::kRecvOwn ? recv_own_ : tx_marks_) = true;
        Reply("< ok >");
        break;
    case Verb::kStatistics:
        SetStatistics(command.interval_us);
        break;
    case Verb::kSend:
    case Verb::kSendRtr:
    case Verb::kFdSend:
        hub_->Submit(command.frame, shared_from_this());
        break;
    default:
        if (mode_ == Mode::kRaw && IsReceiveRule(command.verb)) {
            // The protocol's raw mode sends every frame; its receive rules
            // are the broadcast manager's.
            Reply(ErrorMessage("raw mode sends every frame and has no receive filters: subscribe and filter "
                               "choose frames in BCM mode (bcmmode)"));
            return;
        }
        if (mode_ == Mode::kRaw) {
            Reply(ErrorMessage("raw mode takes send, sendrtr, fdsend, fdmode, recvown, txmarks, statistics, "
                               "bcmmode, controlmode and echo"));
            return;
        }
        if (mode_ == Mode::kControl) {
            Reply(ErrorMessage("control mode takes statistics, send, rawmode, bcmmode and echo"));
            return;
        }
        ExecuteCyclic(command);
        break;
    }
}

std::string ClientSession::NoBus() const {
    return ErrorMessage("no bus is open: open " + (buses_.Single() ? buses_.Names() : "one of " + buses_.Names()) +
                        " first");
}

void ClientSession::Open(const std::string& name) {
    BusHub* hub = buses_.Find(name);
    if (hub == nullptr) {
        Close("unknown bus '" + name.substr(0, 16) + "': this server offers " + buses_.Names());
        return;
    }
    if (!hub->Join(shared_from_this())) {
        Close("the converter of " + name + " is gone: the server waits for it to come back");
        return;
    }
    hub_ = hub;
    mode_ = Mode::kBcm;
    Reply("< ok >");
}

// The BCM mode's jobs and receive rules.
void ClientSession::ExecuteCyclic(const Command& command) {
    const uint32_t id = command.frame.id;
    const std::string id_text = tools::IsExtended(command.frame) ? "extended identifier" : "identifier";
    switch (command.verb) {
    case Verb::kAdd: {
        if (command.interval_us == 0) {
            jobs_.erase(id);
            hub_->Submit(command.frame, shared_from_this());
            return;
        }
        if (command.interval_us < kShortestCycleUs) {
            Reply(ErrorMessage("intervals below 1 ms are not served"));
            return;
        }
        CyclicJob& job = jobs_[id];
        job.frame = command.frame;
        job.interval_us = command.interval_us;
        job.timer = std::make_unique<asio::steady_timer>(socket_.get_executor());
        job.timer->expires_after(std::chrono::microseconds(0));
        Tick(id);
        return;
    }
    case Verb::kUpdate: {
        const auto found = jobs_.find(id);
        if (found == jobs_.end()) {
            Reply(ErrorMessage("no cyclic job for this " + id_text));
            return;
        }
        found->second.frame = command.frame;
        return;
    }
    case Verb::kDelete:
        if (jobs_.erase(id) == 0) Reply(ErrorMessage("no cyclic job for this " + id_text));
        return;
    case Verb::kSubscribe:
        subscriptions_.Subscribe(id, command.interval_us);
        return;
    case Verb::kFilter:
        subscriptions_.Filter(command.frame, command.interval_us);
        return;
    case Verb::kUnsubscribe:
        if (!subscriptions_.Unsubscribe(id)) Reply(ErrorMessage("no subscription for this " + id_text));
        return;
    default:
        return;
    }
}

// Sends the job's frame and sets its timer for the next; the deadlines add
// up from the first, so the period does not drift. A deleted job's timer is
// cancelled by its destruction.
void ClientSession::Tick(uint32_t id) {
    asio::steady_timer* timer = jobs_.at(id).timer.get();
    timer->async_wait([this, self = shared_from_this(), id, timer](const asio::error_code& error) {
        if (error || !HasJob(id, timer)) return;
        hub_->Submit(jobs_.at(id).frame, shared_from_this());
        // The error for a refused frame may have filled the client's output
        // and dropped it, which ends its jobs, this one with its timer.
        if (!HasJob(id, timer)) return;
        timer->expires_at(timer->expiry() + std::chrono::microseconds(jobs_.at(id).interval_us));
        Tick(id);
    });
}

bool ClientSession::HasJob(uint32_t id, const asio::steady_timer* timer) const {
    const auto found = jobs_.find(id);
    return !ended_ && found != jobs_.end() && found->second.timer.get() == timer;
}

void ClientSession::SetStatistics(uint64_t interval_us) {
    const auto reply = [this, self = shared_from_this()](std::string_view message) {
        if (ended_ || closing_) return false;
        Reply(message);
        return !ended_;
    };
    std::string error;
    if (!statistics_.Set(*hub_, interval_us, reply, error)) Reply(ErrorMessage(error));
}

void ClientSession::Deliver(const std::vector<tools::ReceivedFrame>& frames, const std::vector<std::string>& texts,
                            const FrameSource* origin) {
    if (mode_ == Mode::kNoBus || mode_ == Mode::kControl || ended_ || closing_ || (origin == this && !recv_own_))
        return;
    std::string first_release;
    for (size_t i = 0; i < frames.size(); ++i) {
        const tools::ReceivedFrame& received = frames[i];
        if (mode_ != Mode::kRaw && !subscriptions_.Accept(received.frame, received.micros)) continue;
        // The hub writes each message once, in the common form.
        const bool own_form = received.frame.fd && fd_form_ == socketcand::FdForm::kFirstRelease;
        if (own_form) first_release = socketcand::FrameMessage(received.micros, received.frame, fd_form_);
        const std::string& text = own_form ? first_release : texts[i];
        Queue(origin && tx_marks_ ? socketcand::TxMarked(text) : text);
        if (ended_) return;
    }
    Write();
}

// Every error a client is sent, the hub's among them, is logged (a flood
// of them in part).
void ClientSession::Reply(std::string_view message) {
    std::string error;
    if (socketcand::ParseErrorMessage(message, error)) {
        const std::string line = refusals_.Note(RefusalLog::Clock::now(), error);
        if (!line.empty()) Log(peer_ + " " + line);
    }
    Queue(message);
    Write();
}

void ClientSession::Close(std::string_view why) {
    if (closing_ || ended_) return;
    Queue(ErrorMessage(why));
    Log(peer_ + " closed: " + std::string(why));
    jobs_.clear();
    Linger();
}

// The client sends no more, and may still read (it shut down only its
// sending side, as nc -N does): its jobs end, and once the frames it sent
// have been taken or refused, what it is owed is written and the
// connection ends.
void ClientSession::Finish() {
    jobs_.clear();
    if (mode_ == Mode::kNoBus) {
        Linger();
        return;
    }
    hub_->AfterQueued(shared_from_this(), [](ClientSession& session) {
        if (!session.closing_) session.Linger();
    });
}

// Writes what is left, then ends; a client that reads none of it within
// the limit is cut off.
void ClientSession::Linger() {
    if (ended_) return;
    closing_ = true;
    linger_.expires_after(kLingerLimit);
    linger_.async_wait([this, self = shared_from_this()](const asio::error_code& error) {
        if (!error) End("cut off: it did not read the last message");
    });
    Write();
}

void ClientSession::Queue(std::string_view text) {
    if (ended_) return;
    if (outbox_.size() + writing_.size() + text.size() > kOutputLimit) {
        Drop("dropped: it left " + std::to_string(outbox_.size() + writing_.size()) + " bytes unread");
        return;
    }
    outbox_.append(text);
}

void ClientSession::Write() {
    if (ended_ || held_ || !writing_.empty()) return;
    if (outbox_.empty()) {
        if (closing_) End("");
        return;
    }
    writing_.swap(outbox_);
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(writing_), [this, self](const asio::error_code& error, size_t) {
        writing_.clear();
        if (error) {
            End(disconnected_ ? "" : "disconnected (" + error.message() + ")");
            return;
        }
        Write();
    });
}

void ClientSession::Drop(const std::string& why) {
    Log(peer_ + " " + why);
    End("");
}

void ClientSession::End(const std::string& why) {
    if (ended_) return;
    if (!why.empty()) Log(peer_ + " " + why);
    const std::string unlogged = refusals_.Unlogged();
    if (!unlogged.empty()) Log(peer_ + " " + unlogged);
    ended_ = true;
    jobs_.clear();
    hold_.cancel();
    statistics_.Stop();
    linger_.cancel();
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    outbox_.clear();
    if (hub_) hub_->Leave(this);
    if (admitted_) buses_.Release(this);
}

}  // namespace taverlin::server
