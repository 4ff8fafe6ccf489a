// The FormatConversion stream assembled into records as its bytes arrive.
// The record size is fixed (13 bytes classic, 69 CAN FD, by CAN/type), so a
// record is complete, and is timestamped and handed on, the moment its last
// byte is fed, however the reads cut the stream. Only a silence on the line
// longer than the frame gap realigns it: the record begun before it is
// dropped and the next byte starts a record.
//   feed 02 00 00 01 23 AA, then BB 00 00 00 00 00 00 -> nothing, then
//     id 0x123, dlc 8, data AA BB 00 ...
//   feed 02 00 00 01 23 AA, silence, 13 bytes of a record -> that record only
//   feed 27 bytes = 2 records + 1 byte -> 2 records; the byte begins the next
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/records.h"
#include "receive/receive_clock.h"

namespace taverlin {

class RecordStream {
public:
    // Empties `out`, then appends the records that `bytes` complete, in
    // stream order, each stamped by `clock` as it completes. The classic
    // path takes 13-byte records, the CAN FD path 69-byte ones; a part
    // record of the other size (CAN/type changed meanwhile) is dropped.
    void Feed(const uint8_t* bytes, size_t count, const ReceiveClock& clock, std::vector<ReceiveRecord>& out);
    void Feed(const uint8_t* bytes, size_t count, const ReceiveClock& clock, std::vector<FdReceiveRecord>& out);

    // The line was silent for longer than the frame gap, or the stream was
    // broken off (a failed read, a reopened port).
    void Resynchronise() { held_ = 0; }
    // True while a record has begun and not completed: only then can a
    // silence change what is decoded.
    bool HoldsPartRecord() const { return held_ > 0; }

private:
    template <typename Record, typename Take>
    void FeedRecords(const uint8_t* bytes, size_t count, Take take);

    static constexpr size_t kLargestRecord = 69;
    uint8_t part_[kLargestRecord] = {};
    size_t held_ = 0;       // bytes of the part record in part_
    size_t held_size_ = 0;  // size of the record they begin
};

}  // namespace taverlin
