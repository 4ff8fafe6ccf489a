// What a socketcand peer sends, through the protocol text of the server and
// of the tools' network backend: CommandStream, ParseCommand and
// ParseFrameMessage.
//
// Commands are read in both CAN FD forms (the common one and < fdmode >'s).
//
// Input: one byte that sets the size of the pieces the bytes arrive in
// (value % 64 + 1), then the bytes of the connection.
//
// Properties: the items do not depend on how the bytes are cut; no command
// is longer than the longest one read, and nothing follows an overlong one;
// a parsed frame is one the bus can carry (identifier within its width,
// classic length at most 8 with no flags, a valid CAN FD length, no remote
// CAN FD frame, data past the length zero), and the command written for it
// reads back as the same frame; a frame message that reads writes back and
// reads again as the same frame and time (a tx mark left out); an error
// message is one message of printable text; a reason read from one is its
// text, trimmed; counters read back from the numbers they were read as.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "common/fd_dlc.h"
#include "fuzz_targets.h"
#include "socketcand/command.h"
#include "socketcand/command_stream.h"
#include "socketcand/messages.h"

namespace taverlin::fuzz {
namespace {

using socketcand::StreamItem;

std::vector<StreamItem> Items(const char* bytes, size_t size, size_t piece) {
    socketcand::CommandStream stream(socketcand::kLongestCommand);
    std::vector<StreamItem> items;
    for (size_t at = 0; at < size; at += piece) stream.Feed(bytes + at, std::min(piece, size - at), items);
    return items;
}

bool SameItems(const std::vector<StreamItem>& a, const std::vector<StreamItem>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].text != b[i].text) return false;
    }
    return true;
}

void CheckCarried(const tools::BusFrame& frame) {
    const uint32_t width = tools::IsExtended(frame) ? tools::kExtendedIdMask : tools::kStandardIdMask;
    Require((frame.id & ~(tools::kIdExtended | tools::kIdRemote)) <= width, "identifier within its width");
    if (frame.fd) {
        Require(tools::IsFdLength(frame.len), "a valid CAN FD length");
        Require(!tools::IsRemote(frame), "no remote CAN FD frame");
        Require((frame.flags & ~tools::kFlagBitRateSwitch) == 0, "only the bit-rate switch flag");
    } else {
        Require(frame.len <= 8, "classic length at most 8");
        Require(frame.flags == 0, "no flags on a classic frame");
    }
    for (size_t i = tools::IsRemote(frame) ? 0 : frame.len; i < sizeof frame.data; ++i)
        Require(frame.data[i] == 0, "data past the length is zero");
}

bool IsFrameVerb(socketcand::Verb verb) {
    using socketcand::Verb;
    return verb == Verb::kSend || verb == Verb::kSendRtr || verb == Verb::kFdSend;
}

// The text between the brackets of a whole message.
std::string_view Inside(const std::string& message) {
    Require(message.size() >= 2 && message.front() == '<' && message.back() == '>', "a bracketed message");
    return std::string_view(message).substr(1, message.size() - 2);
}

void CheckCommand(const std::string& text) {
    for (const socketcand::FdForm form : {socketcand::FdForm::kCommon, socketcand::FdForm::kFirstRelease}) {
        socketcand::Command command;
        std::string error;
        if (socketcand::ParseCommand(text, form, command, error)) {
            if (!IsFrameVerb(command.verb)) continue;
            CheckCarried(command.frame);
            socketcand::Command again;
            Require(socketcand::ParseCommand(Inside(socketcand::SendCommand(command.frame)),
                                             socketcand::FdForm::kCommon, again, error),
                    "the command written for a frame reads back");
            Require(again.frame == command.frame, "the frame reads back unchanged");
            continue;
        }
        Require(!error.empty(), "a refused command says why");
        const std::string message = socketcand::ErrorMessage(error + text);
        const std::string_view inside = Inside(message);
        for (char c : inside)
            Require(c != '<' && c != '>' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F,
                    "an error message is printable text of one message");
    }
    // What a client reads besides frames: a reason is the message's own text,
    // trimmed; the counters of a message read back from their own numbers.
    const std::string message = "<" + text + ">";
    std::string reason;
    if (socketcand::ParseErrorMessage(message, reason)) {
        Require(message.find(reason) != std::string::npos, "a reason is text of its message");
        Require(reason.empty() || (reason.front() != ' ' && reason.back() != ' '), "a reason is trimmed");
    }
    TAVERLIN_ChannelCountersEx counters{};
    if (socketcand::ParseCountersMessage(message, counters)) {
        TAVERLIN_ChannelCountersEx read_again{};
        Require(socketcand::ParseCountersMessage(socketcand::CountersMessage(counters, true), read_again),
                "counters written back by name read again");
        Require(std::memcmp(&read_again, &counters, sizeof counters) == 0, "counters read back unchanged");
        TAVERLIN_ChannelCountersEx by_position{};
        Require(socketcand::ParseCountersMessage(socketcand::CountersMessage(counters, false), by_position),
                "counters written back by position read again");
        Require(by_position.bytes_read == counters.bytes_read && by_position.line_lost == counters.line_lost &&
                    by_position.write_timeouts == counters.write_timeouts,
                "the first seven read back unchanged by position");
    }
    uint64_t micros = 0;
    tools::BusFrame frame;
    bool marked = false;
    if (socketcand::ParseFrameMessage(text, micros, frame, &marked)) {
        Require(!marked || text.rfind("tx") != std::string::npos, "a marked frame ends in tx");
        CheckCarried(frame);
        for (const socketcand::FdForm form : {socketcand::FdForm::kCommon, socketcand::FdForm::kFirstRelease}) {
            uint64_t micros_again = 0;
            tools::BusFrame again;
            Require(socketcand::ParseFrameMessage(Inside(socketcand::FrameMessage(micros, frame, form)), micros_again,
                                                  again),
                    "a frame message written back reads again");
            Require(again == frame && micros_again == micros, "the frame message reads back unchanged");
        }
    }
}

}  // namespace

int FuzzSocketcand(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = data[0] % 64 + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t count = size - 1;

    const std::vector<StreamItem> whole = Items(bytes, count, std::max<size_t>(count, 1));
    const std::vector<StreamItem> cut = Items(bytes, count, piece);
    Require(SameItems(whole, cut), "the items do not depend on the cuts");

    bool overlong = false;
    for (const StreamItem& item : cut) {
        Require(!overlong, "nothing follows an overlong command");
        if (item.kind == StreamItem::Kind::kOverlong) overlong = true;
        if (item.kind != StreamItem::Kind::kCommand) continue;
        Require(item.text.size() <= socketcand::kLongestCommand, "no command beyond the longest");
        CheckCommand(item.text);
    }
    return 0;
}

}  // namespace taverlin::fuzz
