#include "cli/server_channel.h"

#include <array>
#include <chrono>

#include "socketcand/messages.h"

namespace taverlin::tools {
namespace {

// Replies of a server on the same network come in milliseconds; this is
// for a busy machine.
constexpr uint32_t kReplyLimitMs = 5000;
// The echo behind a send comes once the library has written the frame: the
// server's queue holds about a second of the line's time, but a converter
// that holds its line makes each write wait up to a second before it fails,
// and the frames of up to 31 other clients take turns with this one.
constexpr uint32_t kSentLimitMs = 60000;
// The server's messages are short; a longer one is not from a server.
constexpr size_t kLongestMessage = 512;

// The text of an "< error TEXT >" message, for people; other messages as
// they came.
std::string Reason(const std::string& message) {
    std::string text;
    return socketcand::ParseErrorMessage(message, text) ? text : message;
}

}  // namespace

// io_ is declared ahead of socket_ in the class, so it is already constructed when the socket is
// bound to it.
ServerChannel::ServerChannel() : socket_(io_), stream_(kLongestMessage) {}

bool ServerChannel::Open(const std::string& host, uint16_t port, const std::string& bus, std::string& error) {
    const std::string where = host + ":" + std::to_string(port);
    asio::error_code failed;
    asio::ip::tcp::resolver resolver(io_);
    const auto endpoints = resolver.resolve(host, std::to_string(port), failed);
    if (!failed) asio::connect(socket_, endpoints, failed);
    if (failed) {
        error = "cannot connect to taverlin-server at " + where + ": " + failed.message();
        return false;
    }
    socket_.set_option(asio::ip::tcp::no_delay(true), failed);
    const auto step = [&](const std::string& command, const char* expected) {
        const std::string reply = Ask(command, kReplyLimitMs);
        if (reply == expected) return true;
        error = where + (reply.empty() ? " did not answer as a socketcand server"
                                       : ": the server refused: " + Reason(reply));
        return false;
    };
    // CAN FD frames come unasked, in the common form; < fdmode > would keep
    // the first release's forms.
    return step("", "< hi >") && step("< open " + bus + " >", "< ok >") && step("< rawmode >", "< ok >");
}

bool ServerChannel::Send(const BusFrame& frame) {
    asio::error_code failed;
    // The echo request travels in the same write, right behind the frame. If its answer is the
    // first message to come back, no error was sent for the frame.
    asio::write(socket_, asio::buffer(socketcand::SendCommand(frame) + "< echo >"), failed);
    if (failed) {
        last_error_ = "the connection to the server failed: " + failed.message();
        return false;
    }
    const std::string reply = Reply(kSentLimitMs);
    if (reply == "< echo >") return true;
    last_error_ = !reply.empty() ? "the server refused it: " + Reason(reply)
                  : gone_             ? GoneReason()
                                      : "the server did not answer";
    // A refused frame brings two messages, the error and then the echo. Left unread, the echo
    // would pass for the answer to the next command.
    if (reply.rfind("< error", 0) == 0) Reply(kSentLimitMs);  // the echo behind the error
    return false;
}

std::string ServerChannel::GoneReason() const {
    if (!gone_) return "";
    return server_error_.empty() ? "the server closed the connection"
                                 : "the server closed the connection: " + server_error_;
}

std::string ServerChannel::Ask(const std::string& command, uint32_t limit_ms) {
    asio::error_code failed;
    // With an empty command nothing is written and the call just waits for a message. A failed
    // write gives an empty string, as a timeout does.
    if (!command.empty()) asio::write(socket_, asio::buffer(command), failed);
    return failed ? std::string() : Reply(limit_ms);
}

bool ServerChannel::MarkSentFrames(std::string& error) {
    const std::string reply = Ask("< txmarks >", kReplyLimitMs);
    if (reply == "< ok >") return true;
    error = reply.empty() ? "the server did not answer < txmarks >"
                          : "the server cannot mark the frames other clients send (< txmarks >): " + Reason(reply);
    return false;
}

bool ServerChannel::ReadCounters(TAVERLIN_ChannelCountersEx& counters) {
    if (!counter_names_refused_) {
        const std::string reply = Ask("< counters names >", kReplyLimitMs);
        if (socketcand::ParseCountersMessage(reply, counters)) return true;
        // A server of the first release knows only the positional form.
        counter_names_refused_ = reply.rfind("< error", 0) == 0;
        if (!counter_names_refused_) return false;
    }
    return socketcand::ParseCountersMessage(Ask("< counters >", kReplyLimitMs), counters);
}

size_t ServerChannel::Receive(uint32_t wait_ms, std::vector<ReceivedFrame>& out) {
    std::string message;
    // Frames that came in while a reply was awaited are handed out at once, without waiting for
    // more.
    if (frames_.empty()) NextMessage(wait_ms, message);
    // A message left here would also be taken for the answer to the next command.
    messages_.clear();  // notices for people; the frames are what counts here
    const size_t count = frames_.size();
    out.insert(out.end(), frames_.begin(), frames_.end());
    frames_.clear();
    return count;
}

std::string ServerChannel::Reply(uint32_t limit_ms) {
    std::string message;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    // NextMessage also returns when it has only collected frames, so the wait goes on until a
    // message comes. The deadline is fixed beforehand, so steady bus traffic does not extend it.
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!NextMessage(static_cast<uint32_t>(left.count()), message)) return "";
        if (!message.empty()) return message;
    }
    return "";
}

// True with an empty `message` means that the time ran out or that frames came in; a message
// already queued is given without reading.
bool ServerChannel::NextMessage(uint32_t wait_ms, std::string& message) {
    message.clear();
    std::array<char, 4096> input{};
    bool got_frame = false;
    while (messages_.empty() && !got_frame && !gone_) {
        bool done = false;
        // The handler refers to locals of this call, `input` among them, so it must have run
        // before the function returns.
        socket_.async_read_some(asio::buffer(input), [&](const asio::error_code& error, size_t count) {
            done = true;
            if (error) {
                // An aborted read is the work of the cancel below and does not mean that the
                // connection is lost.
                gone_ = error != asio::error::operation_aborted;
                return;
            }
            std::vector<socketcand::StreamItem> items;
            stream_.Feed(input.data(), count, items);
            for (const socketcand::StreamItem& item : items) {
                ReceivedFrame received;
                if (item.kind == socketcand::StreamItem::Kind::kCommand &&
                    socketcand::ParseFrameMessage(item.text, received.micros, received.frame,
                                                  &received.sent_by_client)) {
                    frames_.push_back(received);
                    got_frame = true;
                } else if (item.kind == socketcand::StreamItem::Kind::kCommand) {
                    // The stream gives the text without its brackets; they are put back so that "
                    // ok " compares equal to "< ok >".
                    messages_.push_back("<" + item.text + ">");
                    // A reason counts while nothing but frames followed it.
                    if (!socketcand::ParseErrorMessage(messages_.back(), server_error_)) server_error_.clear();
                }
            }
            if (stream_.closed()) gone_ = true;
        });
        // A context that has run out of work stays stopped and would run no handler until it is
        // restarted.
        io_.restart();
        io_.run_for(std::chrono::milliseconds(wait_ms));
        if (!done) {
            // Time is up: the read is cancelled, and the context runs again until the handler has
            // been called. Data may have won the race against the cancel, so the queues are
            // checked before giving up.
            socket_.cancel();
            io_.restart();
            io_.run();
            if (!got_frame && messages_.empty()) return !gone_;
        }
    }
    if (!messages_.empty()) {
        message = messages_.front();
        messages_.pop_front();
    }
    // A call that still delivered something returns true even if the connection has ended; the
    // loss shows on a later call.
    return !gone_ || !message.empty() || got_frame;
}

}  // namespace taverlin::tools
