// The FormatConversion stream assembled into records as its bytes arrive.
// The record size is fixed (13 bytes classic, 69 CAN FD, by CAN/type), so a
// record that continues the stream's alignment is handed on, stamped, the
// moment its last byte is fed, however the reads cut the stream.
//
// A converter sends records back to back and never pauses inside one, but
// the host sees pauses anywhere: a USB adapter hands bytes over in packets
// on its latency timer, a busy host reads late. So the alignment is kept by
// content (format_records.h says what a converter can send) as much as by
// time:
// - a short silence inside a record keeps the record when the bytes after
//   it complete a valid one; a silence of kTrustedSilenceUs or more is the
//   line's own, and the next byte starts a record;
// - a record that fails the check starts a search for the boundary at which
//   the next kLookahead records all check valid and are padded with zeros
//   past their lengths, as converters pad them (a run of zero bytes, in a
//   payload or a padding, validates at almost any offset, a few records of
//   traffic do not), trying the place of a silence first; a silence ends a
//   search where the bytes before it are whole valid records, padded or not;
// - at the start, and after the stream was broken off, the alignment is
//   unknown and found the same way, so that a port opened in the middle of
//   a stream gives no frame cut at the wrong place;
// - the bytes passed over are counted, and a CAN FD frame on the classic
//   path is dropped and counted as a frame the path cannot carry.
//   feed 02 00 00 01 23 AA, then BB 00 00 00 00 00 00 -> nothing, then
//     id 0x123, dlc 2, data AA BB
//   feed 1 stray byte + 4 records, silence -> the 4 records, 1 byte given up
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/records.h"
#include "receive/receive_clock.h"

namespace taverlin {

struct StreamCounts {
    uint64_t records = 0;         // frames handed on
    uint64_t bytes_given_up = 0;  // passed over to find the alignment
    uint64_t not_carried = 0;     // CAN FD frames on the classic path
};

class RecordStream {
public:
    static constexpr size_t kLookahead = 4;
    static constexpr uint64_t kTrustedSilenceUs = 50000;

    // Empties `out`, then appends the records that `bytes` complete, in
    // stream order, stamped by `clock` as they arrived. The classic
    // path takes 13-byte records, the CAN FD path 69-byte ones; bytes held
    // for a record of the other size (CAN/type changed meanwhile) are given
    // up and the alignment found anew.
    void Feed(const uint8_t* bytes, size_t count, const ReceiveClock& clock, std::vector<ReceiveRecord>& out);
    void Feed(const uint8_t* bytes, size_t count, const ReceiveClock& clock, std::vector<FdReceiveRecord>& out);

    // The line has been silent for longer than the frame gap: empties `out`
    // and appends the records that the silence lets the stream place.
    void Silence(const ReceiveClock& clock, std::vector<ReceiveRecord>& out);
    void Silence(const ReceiveClock& clock, std::vector<FdReceiveRecord>& out);

    // The stream was broken off (a failed read, a reopened port, another
    // mode): what is held is given up and the alignment is unknown.
    void Restart();
    // The next byte begins a record: a burst known to start with one.
    void StartAtBoundary();

    // True while bytes wait for more and no silence has been seen since
    // they came: only then can a silence change what is decoded.
    bool HoldsPartRecord() const { return !held_.empty() && !silence_seen_; }

    const StreamCounts& counts() const { return counts_; }

private:
    static constexpr uint64_t kNoPlace = UINT64_MAX;

    template <typename Record>
    void FeedRecords(const uint8_t* bytes, size_t count, const ReceiveClock& clock, std::vector<Record>& out);
    template <typename Record>
    void SilenceRecords(const ReceiveClock& clock, std::vector<Record>& out);
    // Decodes what `data` (the `count` bytes from stream offset `base`)
    // allows, stamping the records with `timestamp`; the bytes used or
    // given up.
    template <typename Record>
    size_t Decode(const uint8_t* data, size_t count, uint64_t base, uint64_t timestamp, std::vector<Record>& out);
    // A search at a silence: the earliest boundary after which the bytes
    // are whole valid records; kNoPlace when there is none.
    uint64_t BoundaryBeforeSilence(const uint8_t* data, size_t count, uint64_t base) const;
    // True when `records` records from `from` all check valid, and with
    // `padded` carry zeros past their lengths.
    bool ValidRun(const uint8_t* from, size_t records, bool padded) const;
    void Hold(const uint8_t* data, size_t count);
    void UsePath(size_t record_size);

    std::vector<uint8_t> held_;  // bytes fed and not yet used, from stream offset fed_ - size
    uint64_t fed_ = 0;           // bytes fed since the start
    size_t record_size_ = 0;
    bool aligned_ = false;  // held_ begins a record
    uint64_t search_from_ = 0;        // the first offset a search still tries
    uint64_t silence_at_ = kNoPlace;  // the offset of the first byte after the latest silence
    bool silence_seen_ = false;       // no byte since that silence
    uint64_t silence_began_us_ = 0;
    uint64_t last_feed_us_ = 0;  // when the latest bytes came
    StreamCounts counts_;
};

}  // namespace taverlin
