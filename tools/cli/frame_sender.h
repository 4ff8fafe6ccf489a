// taverlin-send at work: frames from the command line, then standard input
// read as a stream, each frame sent as soon as its line arrives.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <utility>

#include "cli/frame_channel.h"
#include "cli/frame_input.h"
#include "cli/log_pace.h"
#include "config/converter_config.h"

namespace taverlin::tools {

class FrameSender {
public:
    using Warn = std::function<void(const std::string&)>;

    // `config` (null when the channel checks frames itself) tells what a
    // frame loses on its way; `port` names the channel in messages;
    // `keep_timing` waits between stamped log lines as their stamps say;
    // `warn` hears of every frame that the conversion mode does not carry
    // whole, of a log that needs more than the line carries, and of lines
    // typed wrong.
    FrameSender(FrameChannel& channel, const ConverterConfig* config, std::string port, bool keep_timing, Warn warn)
        : channel_(channel),
          config_(config),
          port_(std::move(port)),
          keep_timing_(keep_timing),
          warn_(std::move(warn)) {}

    // False with a message in `error` when the frame was not sent. A frame
    // that loses something on its way to the bus is sent with a warning.
    bool Send(const BusFrame& frame, const std::string& text, std::string& error);

    // The sender of a log line's interface field ("" for a plain frame);
    // null skips the line.
    using Route = std::function<FrameSender*(const std::string& bus_name)>;

    // Sends every frame line of `input` until its end, each through the
    // sender `route` gives (this one without a route), with one timing for
    // all; false at the first failed send, and at the first malformed line
    // unless `typed` (a person at a terminal, who is told and types on).
    bool SendStream(std::istream& input, bool typed, std::string& error, const Route& route = nullptr);

    size_t sent() const { return sent_; }

private:
    FrameChannel& channel_;
    const ConverterConfig* config_;
    std::string port_;
    bool keep_timing_;
    Warn warn_;
    LogTiming timing_;
    LogPace pace_;
    size_t sent_ = 0;
};

}  // namespace taverlin::tools
