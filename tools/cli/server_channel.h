// A bus shared by taverlin-server, reached over TCP with the socketcand
// protocol: greeted, the bus opened, raw mode and the CAN FD extension
// turned on by Open; closed by the destructor.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "cli/frame_channel.h"
#include "socketcand/command_stream.h"

namespace taverlin::tools {

class ServerChannel : public FrameChannel {
public:
    ServerChannel();

    // False with a message in `error` when the server cannot be reached or
    // does not offer `bus`.
    bool Open(const std::string& host, uint16_t port, const std::string& bus, std::string& error);

    // Sends the frame with an < echo > behind it and waits for the echo,
    // which the server gives once its library has written the frame, so
    // that a sender neither outruns the line nor ends before its frames are
    // out: false, with the server's reason in SendFailure(), when it is
    // refused (a frame the bus configuration cannot carry, a full line, a
    // write the converter's line did not take).
    bool Send(const BusFrame& frame) override;
    std::string SendFailure() const override { return last_error_; }

    size_t Receive(uint32_t wait_ms, std::vector<ReceivedFrame>& out) override;
    // With the server's last < error > reason when it gave one.
    std::string GoneReason() const override;

    // Asks for < txmarks >: the server then marks the frames other clients sent.
    bool MarkSentFrames(std::string& error) override;
    // Asks for < counters names >, or < counters > from a server that
    // refuses the names; false when the server does not answer them.
    bool ReadCounters(TAVERLIN_ChannelCountersEx& counters) override;

private:
    // Writes `command` and gives the next message that is not a frame.
    std::string Ask(const std::string& command, uint32_t limit_ms);
    // Reads until a message arrives or `wait_ms` passes; frames on the way
    // are kept for Receive. False when the connection is gone.
    bool NextMessage(uint32_t wait_ms, std::string& message);
    // The next message that is not a frame within `limit_ms`; empty when none.
    std::string Reply(uint32_t limit_ms);

    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    socketcand::CommandStream stream_;
    std::deque<std::string> messages_;
    std::vector<ReceivedFrame> frames_;
    std::string last_error_;
    std::string server_error_;  // the text of the last < error > the server sent
    bool gone_ = false;
    bool counter_names_refused_ = false;
};

}  // namespace taverlin::tools
