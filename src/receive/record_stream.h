// The FormatConversion stream assembled into records as its bytes arrive.
// The record size is fixed (13 bytes classic, 69 CAN FD, by CAN/type), so
// the stream has one boundary: the phase, modulo the size, at which its
// records begin. The library hands on a frame only where the boundary is
// known and the record confirmed, so that no frame reaches the program that
// was not on the bus:
// - placed: each record whose header fits (format_records.h) is handed on,
//   stamped when its last byte came, once the next record's header fits
//   (at most 5 bytes later in a back-to-back stream) or the line paused
//   right after it. A next header that does not fit while a header one byte
//   before or after it does shows a byte lost or added: the record is given
//   up and the boundary searched past the damage. Where the next header and
//   a shifted one both fit, the records after decide (kJudgedHeaders at
//   most); a pause cannot, as an adapter puts its pauses anywhere.
// - a quiet line with nothing held places the next byte: after the start,
//   after a settings change, between bursts.
// - searching (a port opened mid-stream, damage): every phase whose headers
//   all fit since the search began is a candidate, judged on kJudgedHeaders
//   headers. One candidate wins alone; of several, the one on which the
//   line's pauses keep falling (kDecidingVotes, twice as many as any other),
//   else the nearest to the boundary that records were handed on at (a
//   byte or two lost or added), else the only one whose records are padded
//   with zeros; pauses falling twice on another candidate outweigh the last
//   two. Before a quiet line on fewer headers, EndsAtQuiet. Nothing else
//   decides: the bytes wait, kHeldRecords at most, and what falls out of
//   that bound is given up.
// A pause inside a record under a placement is a host's or an adapter's
// (a converter never pauses inside a record): the record goes on.
//   feed 02 00 00 01 23 AA, then BB 00 00 00 00 00 00, pause -> id 0x123,
//     dlc 2, data AA BB
//   quiet, 3 records + 5 stray bytes, quiet -> the 3 records, 5 given up at
//     the next burst
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/records.h"
#include "receive/header_runs.h"

namespace taverlin {

struct StreamCounts {
    uint64_t records = 0;               // frames handed on
    uint64_t bytes_given_up = 0;        // passed over to find the boundary
    uint64_t boundary_changes = 0;      // placements by a search on another phase than before
    uint64_t undecided_boundaries = 0;  // times two boundaries fitted and nothing decided
    bool wrong_record_size = false;     // the other record size fits where this one keeps failing
};

// What the line did after the newest byte.
enum class LinePause {
    kShort,  // a pause of a couple of characters: the converter's record is over
    kQuiet,  // silent for the frame gap
};

// How long the worker's next read should wait for bytes before it reports a
// pause.
enum class PauseWanted { kNone, kShort, kQuiet };

class RecordStream {
public:
    static constexpr size_t kJudgedHeaders = 4;
    static constexpr uint32_t kDecidingVotes = 2;
    static constexpr size_t kNearestShift = 2;
    static constexpr size_t kHeldRecords = 64;

    // Empties `out`, then appends the records that `bytes`, which arrived
    // at `now_us`, confirm, in stream order, each stamped with the arrival
    // of its last byte. Bytes held for a record of the other size (CAN/type
    // changed meanwhile) are given up and the boundary found anew.
    void Feed(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<ReceiveRecord>& out);
    void Feed(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<FdReceiveRecord>& out);
    // The line paused after the newest byte: empties `out` and appends the
    // records that this confirms or places.
    void Pause(LinePause pause, std::vector<ReceiveRecord>& out);
    void Pause(LinePause pause, std::vector<FdReceiveRecord>& out);

    // The bytes stopped (a failed read): what is held is given up and
    // nothing is known of the boundary or the line.
    void BreakOff();
    // The settings changed: what is held is given up; a quiet line still
    // places the next byte.
    void BeginAnew();
    // Bytes came that the stream was not given (another mode's).
    void LineBusy();

    PauseWanted Wanted() const;
    const StreamCounts& counts() const { return counts_; }

private:
    struct Stamp {
        uint64_t end;  // the offset after the last byte that came at `us`
        uint64_t us;
    };
    // kUndecided: handed on as confirmed, with another boundary fitting as well.
    enum class Follow { kConfirmed, kUndecided, kDamaged, kWait };

    template <typename Record>
    void FeedRecords(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<Record>& out);
    template <typename Record>
    void PauseRecords(LinePause pause, std::vector<Record>& out);
    template <typename Record>
    void Process(std::vector<Record>& out);

    void UsePath(size_t record_size);
    void Forget();
    // What the bytes after the record ending at `after` say of it.
    // Where a search begins, and whether it judges the first header of
    // each phase (which may be the one the damage struck).
    struct SearchStart {
        uint64_t from;
        bool skip_first;
    };
    // On damage, `start` gets where the search begins when the bytes show
    // more than that this record is damaged.
    Follow Follows(uint64_t after, SearchStart& start) const;
    bool HeaderFitsAt(uint64_t offset) const;
    // The newest offset in [from, to) at which the line paused, or kNoPause.
    static constexpr uint64_t kNoPause = UINT64_MAX;
    uint64_t NewestPauseWithin(uint64_t from, uint64_t to) const;
    void Damage(SearchStart start);
    // A search step: true when it placed the boundary or moved on.
    bool Decide();
    // Of the candidates judged on the headers from `from` on.
    size_t Choose(const std::vector<size_t>& candidates, uint64_t from) const;
    // Of the candidates before a quiet line that ends the bytes, on fewer
    // headers than a judgement takes: the one to place, or none.
    size_t EndsAtQuiet(const std::vector<size_t>& candidates) const;
    uint32_t Votes(size_t phase) const;
    // How many bytes apart two phases are, either way round.
    size_t Shift(size_t phase, size_t from) const;
    bool PaddedSince(size_t phase, uint64_t from) const;
    void Place(size_t phase, uint64_t from);
    void GiveUpBefore(uint64_t offset);
    void KeepWithinBound();
    void NoteOtherSize();
    uint64_t StampOf(uint64_t last_byte) const;
    const uint8_t* At(uint64_t offset) const { return held_.data() + (offset - held_from_); }
    void Compact();

    size_t size_ = 0;
    bool fd_path_ = false;
    std::vector<uint8_t> held_;  // from stream offset held_from_ to fed_
    std::vector<Stamp> stamps_;
    uint64_t held_from_ = 0;
    uint64_t used_ = 0;  // bytes before it are handed on or given up
    uint64_t fed_ = 0;
    bool placed_ = false;
    uint64_t next_ = 0;          // placed: where the next record begins
    uint64_t search_from_ = 0;   // searching: where the search began
    bool skip_first_ = false;    // its first header of each phase is not judged
    uint64_t begun_at_ = 0;      // where the bytes since the start or a settings change began
    size_t prior_ = SIZE_MAX;    // searching: the phase before the damage
    bool prior_trusted_ = false;  // records were handed on there
    bool quiet_ = false;         // the line has been quiet since the newest byte
    uint64_t paused_at_ = UINT64_MAX;  // the offset of the newest pause
    std::array<uint64_t, 8> pauses_{};  // the newest pauses' offsets, a ring
    size_t pause_count_ = 0;
    bool undecided_noted_ = false;
    bool handed_on_since_placed_ = false;
    uint64_t handed_on_at_ = 0;  // the end of the newest record handed on
    uint32_t fitting_since_warning_ = 0;
    HeaderRuns runs_;
    HeaderRuns other_runs_;  // the other record size, for a wrong CAN/type
    StreamCounts counts_;
};

}  // namespace taverlin
