// Which of taverlin-send's interfaces a line goes to: a log line to the one
// its interface field names, a plain frame to the first; with one
// interface, every line to it whatever it names.
//   senders can0, can1: "(1.0) can1 123#11" -> can1; "123#11" -> can0;
//                       "(1.0) can7 123#11" -> none, with one warning for can7
//   sender can0 alone:  "(1.0) can7 123#11" -> can0
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/frame_sender.h"

namespace taverlin::tools {

class SendRoutes {
public:
    // `senders` by name, the first taking the frames that name none.
    SendRoutes(std::vector<std::pair<std::string, FrameSender*>> senders, FrameSender::Warn warn)
        : senders_(std::move(senders)), warn_(std::move(warn)) {}

    // The sender of a line naming `bus_name` ("" for none); null for a name
    // not given, which is warned about once.
    FrameSender* For(const std::string& bus_name);

private:
    std::vector<std::pair<std::string, FrameSender*>> senders_;
    FrameSender::Warn warn_;
    std::set<std::string> skipped_;
};

}  // namespace taverlin::tools
