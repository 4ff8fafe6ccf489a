// Sequence-numbered classic frames for the reliability tests, carried in
// FormatConversion records (13 bytes on the line) in both directions, and a
// device started on a test line in that mode. Frame n has identifier
// n & 0x7FF and the data n then ~n, both most significant byte first, so a
// frame that is cut, mixed up with another or duplicated shows.
//   n = 0x01020304 -> id 0x304, data 01 02 03 04 FE FD FC FB
//                  -> line 08 00 00 03 04 01 02 03 04 FE FD FC FB
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/records.h"
#include "support/line_peer.h"
#include "support/received_frames.h"

namespace taverlin::test {

constexpr uint32_t kDeviceType = 44;
constexpr size_t kLineRecordSize = 13;

// Configuration text for FORWARD/mode `mode`, CAN/type `can_type` and
// FORWARD/uart_frame_timeout `gap_ms`, the line at 115200 8N1.
std::string LineConfig(int mode, int can_type, int gap_ms);
// Loads `text` into device `index` with VELA_SetReference; its result.
uint32_t LoadConfig(uint32_t index, const std::string& text);

// Configures FormatConversion of classic frames with `gap_ms`, opens and
// starts the device of `peer`; its handle, or 0 when a step failed.
uint32_t StartNumbered(const LinePeer& peer, int gap_ms = 2);

TransmitRecord NumberedRecord(uint32_t n);
// The record the converter sends for frame n.
Bytes NumberedLineRecord(uint32_t n);
// Records first, first + 1, ... as one burst.
Bytes NumberedBurst(uint32_t first, uint32_t count);
// True with the number when `frame` is a whole numbered frame.
bool NumberOf(const CanFrame& frame, uint32_t& n);

// The records VELA_Receive gives on `handle` until `want` have come or
// `wait_ms` has passed. Records are queued as each one completes, so a
// single call may return part of a burst.
std::vector<ReceiveRecord> ReceiveClassic(uint32_t handle, size_t want, uint32_t wait_ms = 3000);
// The numbers of `records`; one that is not a whole numbered frame gives
// LineRecordReader::kMalformed.
std::vector<uint32_t> NumbersOf(const std::vector<ReceiveRecord>& records);

// Collects the numbers of the records in a byte stream read from the line,
// which may arrive in pieces of any size.
class LineRecordReader {
public:
    // Appends `bytes`; the numbers of the records completed by them. A
    // record that is not a numbered one gives kMalformed.
    std::vector<uint32_t> Feed(const Bytes& bytes);
    size_t pending() const { return pending_.size(); }

    static constexpr uint32_t kMalformed = 0xFFFFFFFFu;

private:
    Bytes pending_;
};

// After a fault: frame `n` transmitted reaches the peer exactly, and frame
// n + 1 sent by the peer is received, both within a few seconds.
::testing::AssertionResult WorksBothWays(uint32_t handle, LinePeer& peer, uint32_t n);

}  // namespace taverlin::test
