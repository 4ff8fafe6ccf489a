// The FormatConversion stream as a converter sends it and as the receive
// worker meets it: records of chosen payloads with the frames they stand
// for, damage to the bytes, the host's reads and the line's pauses on a
// virtual clock, and a player that drives a RecordStream through them the
// way the worker does (a short pause when a record waits for what follows
// it, the frame gap while the line has not been seen quiet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/records.h"
#include "receive/record_stream.h"
#include "support/received_frames.h"

namespace taverlin::test {

enum class Payload {
    kVaried,      // identifiers of both kinds, every length, random bytes, zero padding
    kZero,        // every data byte zero, every length
    kCounter,     // a counter in the first bytes of full-length frames
    kHeaderLike,  // data that begins like a record header (88 00 00 xx xx)
    kUnpadded,    // bytes past the length left from the frame before, as a reused buffer
};
const char* NameOf(Payload payload);

// One record on the line and the frame it carries.
struct SentRecord {
    Bytes bytes;
    CanFrame classic{};
    CanFdFrame fd{};
};

// `count` records of the path's size (13 or 69), every frame different.
std::vector<SentRecord> MakeRecords(Payload payload, size_t record_size, size_t count, uint32_t seed);

// A piece of the stream as one read takes it, after the line paused for
// `pause_us` (0: it came at once).
struct Piece {
    uint64_t pause_us = 0;
    Bytes bytes;
};

// The line's timing: characters of 10 bits at `baud`, the frame gap.
struct LineTiming {
    uint32_t baud = 115200;
    uint32_t gap_us = 2000;
    uint64_t ShortPauseUs() const { return (2 * 10 * 1000000ull + baud - 1) / baud; }
};

// Drives a stream as the worker does; `pieces` in order, a quiet line
// before the first when `quiet_start`, then the line falls quiet.
class StreamPlayer {
public:
    explicit StreamPlayer(LineTiming timing) : timing_(timing) {}

    template <typename Record>
    std::vector<Record> Play(RecordStream& stream, const std::vector<Piece>& pieces, bool quiet_start);

private:
    template <typename Record>
    void Wait(RecordStream& stream, uint64_t pause_us, std::vector<Record>& all);

    LineTiming timing_;
    uint64_t now_us_ = 0;
};

// How the delivered frames compare with the sent ones: each delivered frame
// must be the next sent one or a later one (none made up, none out of
// order).
struct Comparison {
    size_t matched = 0;
    size_t made_up = 0;
    size_t first_missing = SIZE_MAX;  // index of the first sent frame not delivered
    std::vector<size_t> missing;      // indices of the sent frames not delivered
};
Comparison Compare(const std::vector<CanFrame>& sent, const std::vector<CanFrame>& delivered);
Comparison Compare(const std::vector<CanFdFrame>& sent, const std::vector<CanFdFrame>& delivered);

}  // namespace taverlin::test
