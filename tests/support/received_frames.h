// Helpers for the receive decoder tables: byte strings written as hex,
// expected frames, and exact comparison of received frames (every byte,
// reserved ones and data past the length included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/records.h"

// Exact comparison and readable printing of the frame records.
bool operator==(const TAVERLIN_CanFrame& a, const TAVERLIN_CanFrame& b);
bool operator==(const TAVERLIN_CanFdFrame& a, const TAVERLIN_CanFdFrame& b);
void PrintTo(const TAVERLIN_CanFrame& frame, std::ostream* os);
void PrintTo(const TAVERLIN_CanFdFrame& frame, std::ostream* os);

namespace taverlin::test {

using Bytes = std::vector<uint8_t>;

// "01 23 aa" -> 01 23 AA.
Bytes Hex(const std::string& text);
// count bytes first, first + 1, ... (wrapping at 256).
Bytes Sequence(uint8_t first, size_t count);
Bytes Join(std::initializer_list<Bytes> parts);
// `count` bytes of `bytes` from `from` on.
Bytes Slice(const Bytes& bytes, size_t from, size_t count);
// The bytes followed by their CRC-16/MODBUS, low byte first.
Bytes WithCrc(const Bytes& message);

// A received frame as it must come out: zero-filled, the length equal to
// the number of data bytes given.
CanFrame Frame(uint32_t id, const Bytes& data);
CanFdFrame FdFrame(uint32_t id, uint8_t flags, const Bytes& data);

std::vector<CanFrame> FramesOf(const std::vector<ReceiveRecord>& records);
std::vector<CanFdFrame> FramesOf(const std::vector<FdReceiveRecord>& records);

// A list whose storage is full of 0xFF bytes but which is empty, so that a
// decoder that does not zero-fill its records leaves those bytes behind.
template <typename Record>
std::vector<Record> DirtyList(size_t capacity) {
    std::vector<Record> list(capacity);
    for (Record& record : list) std::memset(&record, 0xFF, sizeof record);
    list.clear();
    return list;
}

// The records' timestamps do not decrease and lie within [earliest, latest].
template <typename Record>
::testing::AssertionResult TimestampsWithin(const std::vector<Record>& records, uint64_t earliest,
                                            uint64_t latest) {
    uint64_t previous = earliest;
    for (size_t i = 0; i < records.size(); ++i) {
        const uint64_t stamp = records[i].timestamp;
        if (stamp < previous || stamp > latest) {
            return ::testing::AssertionFailure() << "record " << i << " has timestamp " << stamp << ", expected "
                                                 << previous << " to " << latest;
        }
        previous = stamp;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace taverlin::test
