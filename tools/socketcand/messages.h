// The messages a server writes, and their reading by a client.
//   FrameMessage(1700000000000001, 123#1122)    -> "< frame 123 1700000000.000001 1122 >"
//   an extended identifier                      -> 8 digits: "< frame 00000123 ... >"
//   no data                                     -> "< frame 123 1.000000  >" (python-can 4.1
//                                                  reads the data field as the third word,
//                                                  so it must be there, empty, and all bytes
//                                                  must be in that one word)
//   a remote frame of length 3                  -> "< rtr 123 1.000000 3 >"
//   CAN FD with the bit-rate switch             -> "< fdframe 123 1 1.000000 AABB >", the
//                                                  flags before the time as other
//                                                  socketcand servers write them;
//                                                  FdForm::kFirstRelease (< fdmode >):
//                                                  "< fdframe 123 1.000000 1 AABB >"
//   ErrorMessage("bad") -> "< error bad >"; '<', '>' and unprintable bytes become '?'
//   SendCommand(123#1122) -> "< send 123 2 11 22 >"; remote: "< sendrtr 123 3 >";
//   CAN FD -> "< fdsend 123 1 C AA BB ... >" (flags, length in hex, 12 bytes)
// A client reads:
//   " frame 123 1.000000 1122 tx "      -> the frame, sent by another client
//                                          (the last word with < txmarks >)
//   " fdframe 123 1 1.000000 AABB ", " fdframe 123 1.000000 1 AABB "
//                                       -> the same CAN FD frame, in either form
//   "< error no bus is open >"          -> "no bus is open"
//   "< counters 1 2 3 4 5 6 0 >"        -> the channel counters by position, in
//                                          the order of TAVERLIN_ChannelCountersEx
//   "< counters bytes_read=1 line_lost=0 future=x >"
//                                       -> by name: bytes_read 1, line_lost 0, the
//                                          unknown field ignored, the rest 0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bus_frame.h"
#include "socketcand/fd_form.h"
#include "taverlin.h"

namespace taverlin::socketcand {

std::string FrameMessage(uint64_t micros, const tools::BusFrame& frame, FdForm form = FdForm::kCommon);
// A frame message with this server's mark for a frame that a client sent:
// "< frame 123 1.000000 1122 >" -> "< frame 123 1.000000 1122 tx >".
std::string TxMarked(std::string_view message);
std::string ErrorMessage(std::string_view text);
// A message of decimal numbers: NumbersMessage("stat", {1, 2}) -> "< stat 1 2 >".
std::string NumbersMessage(std::string_view word, const std::vector<uint64_t>& numbers);
std::string SendCommand(const tools::BusFrame& frame);
// The reply to < counters >: the seven numbers of the first release by
// position (`named` false), or every field as name=value in the record's
// order (< counters names >):
//   "< counters 1300 26 100 7 2 1 0 >"
//   "< counters bytes_read=1300 bytes_written=26 ... wrong_record_size=0 >"
std::string CountersMessage(const TAVERLIN_ChannelCountersEx& counters, bool named);

// Reads the text between the brackets of a frame, rtr or fdframe message
// (fdframe in either form);
// `sent_by_client`, when given, tells whether it ends in the word tx.
// False for any other message.
bool ParseFrameMessage(std::string_view text, uint64_t& micros, tools::BusFrame& frame,
                       bool* sent_by_client = nullptr);

// Read a whole message, brackets included; false, with the output left as
// it was, for any other message.
bool ParseErrorMessage(std::string_view message, std::string& text);
// A counters message in either form, and in forms to come: a name=value
// word sets its field and one of an unknown name is ignored; a bare number
// sets the field at its position (the record's order), past the known ones
// it is ignored. Fields not given are 0. False for no field, a known field
// whose value is not a decimal number it can hold, or another message.
bool ParseCountersMessage(std::string_view message, TAVERLIN_ChannelCountersEx& counters);

}  // namespace taverlin::socketcand
