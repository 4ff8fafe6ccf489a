// The commands a socketcand client sends, the text between '<' and '>'.
//   "open can0"                     -> kOpen, bus "can0"
//   "send 123 2 11 f1"              -> kSend, id 0x123, len 2, data 11 F1
//   "send 1AAAAAAA 2 1 F1"          -> extended id 0x1AAAAAAA (8 digits; fewer: standard)
//   "sendrtr 123 3"                 -> remote frame, len 3
//   "send 80000123 2 -1 -80"        -> extended id 0x123 (bit 31 set), data FF 80,
//                                      as SavvyCAN writes them
//   "fdsend 123 1 9 1 2 3 4 5 6 7 8 9" -> CAN FD, flags 1 (bit-rate switch), length 9,
//                                      padded to 12 bytes: 01 ... 09 00 00 00
//   the same with < fdmode > (FdForm::kFirstRelease), no length:
//   "fdsend 123 1 1122334455667788AA000000" -> 12 data bytes
//   "add 1 500000 123 2 11 22"      -> cyclic every 1.5 s
//   "update 123 1 AA", "delete 123", "subscribe 0 100000 123",
//   "unsubscribe 123", "filter 0 0 123 1 FF" (data: the content mask)
//   "rawmode", "bcmmode", "fdmode", "echo"
//   "recvown", "txmarks" (this server's own: a client's frames back to it,
//   and a mark on the frames that clients sent)
//   "controlmode", "statistics 1000" (every 1000 ms; 0: off),
//   "counters" (this server's own: the library's channel counters),
//   "counters names" (the same, every field as name=value)
// Identifiers and lengths are hexadecimal, as python-can writes them; data
// bytes are 1-2 hex digits each, pairs run together in one word, or -1 to
// -80 for FF to 80; the interval fields are decimal seconds and microseconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bus_frame.h"
#include "socketcand/fd_form.h"

namespace taverlin::socketcand {

enum class Verb {
    kOpen,
    kRawMode,
    kBcmMode,
    kFdMode,
    kEcho,
    kSend,
    kSendRtr,
    kFdSend,
    kAdd,
    kUpdate,
    kDelete,
    kSubscribe,
    kUnsubscribe,
    kFilter,
    kRecvOwn,
    kTxMarks,
    kControlMode,
    kStatistics,
    kCounters,
};

struct Command {
    Verb verb = Verb::kEcho;
    std::string bus;               // kOpen
    tools::BusFrame frame;         // the frame to send, the job's frame, or the filter's id and mask
    uint64_t interval_us = 0;      // kAdd, kSubscribe, kFilter, kStatistics
    bool counter_names = false;    // kCounters: the fields by name
};

// The longest command text this server reads: an fdsend of 64 bytes written
// one word a byte, signed ("-80 ") at worst. A client that sends more
// without a '>' is cut off.
constexpr size_t kLongestCommand = 320;

// False with a message in `error` for an unknown command or a malformed
// field. `text` is what stood between '<' and '>'; `form` is the
// connection's form of fdsend.
bool ParseCommand(std::string_view text, FdForm form, Command& command, std::string& error);

}  // namespace taverlin::socketcand
