#include "receive/record_stream.h"

#include <algorithm>

namespace taverlin {

namespace {

template <typename Record>
constexpr size_t kRecordSize = kFormatRecordSize;
template <>
constexpr size_t kRecordSize<FdReceiveRecord> = kFormatFdRecordSize;

// Headers in a row at another phase that make it fit as well as the placed
// one: the stream could be read either way.
constexpr size_t kCompetingHeaders = 8;
// Bytes without a record handed on after which the other record size is
// tried, and the headers in a row it must fit for.
constexpr uint64_t kOtherSizeSpan = 6 * kFormatFdRecordSize;
constexpr uint64_t kOtherSizeHeaders = 4;
// Records handed on in a row that take the warning back.
constexpr uint32_t kClearsWarning = 8;

constexpr size_t kNoPhase = SIZE_MAX;

}  // namespace

void RecordStream::UsePath(size_t record_size) {
    if (size_ == record_size) return;
    size_ = record_size;
    fd_path_ = record_size == kFormatFdRecordSize;
    Forget();
}

void RecordStream::Forget() {
    GiveUpBefore(fed_);
    Compact();
    placed_ = false;
    search_from_ = fed_;
    begun_at_ = fed_;
    skip_first_ = false;
    prior_ = kNoPhase;
    pause_count_ = 0;
    undecided_noted_ = false;
    handed_on_at_ = fed_;
    runs_.Reset(size_, fd_path_, fed_);
    other_runs_.Reset(fd_path_ ? kFormatRecordSize : kFormatFdRecordSize, !fd_path_, fed_);
}

void RecordStream::BreakOff() {
    if (size_ != 0) Forget();
    quiet_ = false;
    paused_at_ = UINT64_MAX;
}

void RecordStream::BeginAnew() {
    if (size_ != 0) Forget();
}

void RecordStream::LineBusy() { quiet_ = false; }

PauseWanted RecordStream::Wanted() const {
    if (placed_ && fed_ - next_ == size_) return PauseWanted::kShort;
    // A search weighs every pause of the line: a converter's fall between
    // its records.
    if (!placed_ && fed_ > used_ && paused_at_ != fed_) return PauseWanted::kShort;
    return quiet_ ? PauseWanted::kNone : PauseWanted::kQuiet;
}

template <typename Record>
void RecordStream::FeedRecords(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<Record>& out) {
    out.clear();
    UsePath(kRecordSize<Record>);
    if (count == 0) return;
    // The line was quiet and nothing waits: this byte begins a record,
    // unless records of this size have not been fitting the stream.
    if (!placed_ && quiet_ && used_ == fed_ && !counts_.wrong_record_size) {
        placed_ = true;
        next_ = fed_;
        handed_on_since_placed_ = false;
    }
    quiet_ = false;
    held_.insert(held_.end(), bytes, bytes + count);
    fed_ += count;
    if (!stamps_.empty() && stamps_.back().us == now_us) {
        stamps_.back().end = fed_;
    } else {
        stamps_.push_back({fed_, now_us});
    }
    runs_.Feed(bytes, count);
    other_runs_.Feed(bytes, count);
    Process(out);
    Compact();
}

template <typename Record>
void RecordStream::PauseRecords(LinePause pause, std::vector<Record>& out) {
    out.clear();
    UsePath(kRecordSize<Record>);
    const bool new_place = paused_at_ != fed_;
    if (!new_place && (pause == LinePause::kShort || quiet_)) return;
    if (pause == LinePause::kQuiet) quiet_ = true;
    if (new_place) {
        paused_at_ = fed_;
        pauses_[pause_count_++ % pauses_.size()] = fed_;
    }
    Process(out);
    Compact();
}

template <typename Record>
void RecordStream::Process(std::vector<Record>& out) {
    for (;;) {
        if (!placed_) {
            if (!Decide()) return;
            continue;
        }
        if (fed_ - next_ < size_) return;
        const uint64_t after = next_ + size_;
        // Where a search after damage begins, and whether the first header
        // of each phase may hold the damage.
        SearchStart start{next_ + 1, true};
        const Follow follow = HeaderFitsAt(next_) ? Follows(after, start) : Follow::kDamaged;
        if (follow == Follow::kWait) return;
        if (follow == Follow::kUndecided && !undecided_noted_) {
            ++counts_.undecided_boundaries;
            undecided_noted_ = true;
        }
        if (follow == Follow::kDamaged) {
            Damage(start);
            continue;
        }
        AppendFormatFrame(At(next_), StampOf(after - 1), out);
        ++counts_.records;
        if (counts_.wrong_record_size && ++fitting_since_warning_ >= kClearsWarning) counts_.wrong_record_size = false;
        handed_on_since_placed_ = true;
        next_ = after;
        used_ = after;
        handed_on_at_ = after;
        if (!undecided_noted_ && after >= kCompetingHeaders * size_) {
            const uint64_t since = after - kCompetingHeaders * size_;
            for (size_t phase = 0; phase < size_ && !undecided_noted_; ++phase) {
                if (phase == after % size_) continue;
                if (runs_.HeadersSince(phase, since) >= kCompetingHeaders && runs_.FitsSince(phase, since)) {
                    ++counts_.undecided_boundaries;
                    undecided_noted_ = true;
                }
            }
        }
    }
}

bool RecordStream::HeaderFitsAt(uint64_t offset) const { return FormatHeaderFits(At(offset), fd_path_); }

RecordStream::Follow RecordStream::Follows(uint64_t after, SearchStart& start) const {
    // The record after this one, then, while both boundaries fit, the ones
    // after that.
    for (uint64_t next = after; next < after + kJudgedHeaders * size_; next += size_) {
        if (next > fed_) return Follow::kWait;
        const uint64_t have = fed_ - next;
        if (have == 0) return paused_at_ == next ? Follow::kConfirmed : Follow::kWait;
        if (have < kFormatHeaderSize) {
            // Fewer bytes than a header before a quiet line: a fragment,
            // not a record this one was cut from.
            return next == after && quiet_ ? Follow::kConfirmed : Follow::kWait;
        }
        const bool fits = HeaderFitsAt(next);
        // A header a byte early or late: the records before it lost or
        // gained one, and go on from there.
        const bool early = HeaderFitsAt(next - 1);
        const bool late = !early && have > kFormatHeaderSize && HeaderFitsAt(next + 1);
        if (fits && !early && !late) return Follow::kConfirmed;
        // Both fit: the record after decides. A pause cannot: an adapter
        // puts its pauses anywhere, on the shifted boundary too.
        if (fits) continue;
        {
            if (early || late) {
                // The records go on there, unless that header lost its
                // first byte: search from the one after it.
                start = {(early ? next - 1 : next + 1) + 1, false};
                return Follow::kDamaged;
            }
            // The header after the next one is damaged, not this record.
            if (next > after) return Follow::kConfirmed;
            // No record after one that spans a pause: the bytes before the
            // pause were a fragment and this record is made of two, or the
            // next header is damaged.
            const uint64_t pause = NewestPauseWithin(next_ + 1, after);
            if (pause != kNoPause) {
                start = {pause, true};
                return Follow::kDamaged;
            }
            if (have > kFormatHeaderSize) return Follow::kConfirmed;
            return paused_at_ == fed_ ? Follow::kConfirmed : Follow::kWait;
        }
    }
    // Both boundaries fit throughout: nothing says to leave this one.
    return Follow::kUndecided;
}

uint64_t RecordStream::NewestPauseWithin(uint64_t from, uint64_t to) const {
    uint64_t newest = kNoPause;
    const size_t kept = std::min(pause_count_, pauses_.size());
    for (size_t i = 0; i < kept; ++i) {
        const uint64_t at = pauses_[i];
        if (at >= from && at < to && (newest == kNoPause || at > newest)) newest = at;
    }
    return newest;
}

void RecordStream::Damage(SearchStart start) {
    fitting_since_warning_ = 0;
    prior_ = static_cast<size_t>(next_ % size_);
    // A placement that handed nothing on is evidence only for itself.
    prior_trusted_ = handed_on_since_placed_;
    placed_ = false;
    search_from_ = start.from;
    skip_first_ = start.skip_first;
    undecided_noted_ = false;
}

bool RecordStream::Decide() {
    const uint64_t newest = runs_.NewestHeader();
    const uint64_t judged_from = skip_first_ ? search_from_ + size_ : search_from_;
    const bool judged = newest != HeaderRuns::kNone && newest + 1 >= judged_from + kJudgedHeaders * size_;
    const bool quiet_end = quiet_ && paused_at_ == fed_;
    if (newest == HeaderRuns::kNone || (!judged && !quiet_end)) {
        KeepWithinBound();
        return false;
    }
    // Before a quiet line on fewer bytes, every header counts.
    const uint64_t from = judged ? judged_from : search_from_;
    std::vector<size_t> candidates;
    for (size_t phase = 0; phase < size_; ++phase) {
        if (runs_.FitsSince(phase, from)) candidates.push_back(phase);
    }
    if (candidates.empty()) {
        // Nothing fits since the search began: go on from where runs begin.
        uint64_t runs_from = newest + 1;
        for (size_t phase = 0; phase < size_; ++phase) {
            const uint64_t run = runs_.RunStart(phase);
            if (run != HeaderRuns::kNone) runs_from = std::min(runs_from, run);
        }
        NoteOtherSize();
        if (runs_from <= search_from_) {
            KeepWithinBound();
            return false;
        }
        search_from_ = runs_from;
        skip_first_ = false;
        GiveUpBefore(search_from_);
        return true;
    }
    size_t chosen = kNoPhase;
    if (judged) {
        chosen = Choose(candidates, from);
    } else {
        chosen = EndsAtQuiet(candidates);
    }
    if (chosen == kNoPhase) {
        NoteOtherSize();
        if (judged && !undecided_noted_) {
            ++counts_.undecided_boundaries;
            undecided_noted_ = true;
        }
        KeepWithinBound();
        return false;
    }
    Place(chosen, from);
    return true;
}

size_t RecordStream::EndsAtQuiet(const std::vector<size_t>& candidates) const {
    // The phase whose records end where the line fell quiet.
    const size_t phase = static_cast<size_t>(fed_ % size_);
    if (std::find(candidates.begin(), candidates.end(), phase) == candidates.end()) return kNoPhase;
    const uint64_t first = std::max(runs_.FirstAt(phase, search_from_), runs_.RunStart(phase));
    // Bytes that began with the stream and end in whole records there begin
    // with a record too.
    if (first == begun_at_ && search_from_ == begun_at_) return phase;
    const uint64_t whole = (fed_ - first) / size_;
    // Of several that fit, the one the evidence of a judgement picks, on two
    // records: an adapter's pauses are quiet lines too, and end bursts
    // anywhere.
    if (candidates.size() > 1) return whole >= 2 && Choose(candidates, search_from_) == phase ? phase : kNoPhase;
    if (NewestPauseWithin(first, first + 1) != kNoPause || phase == prior_) return phase;
    // Two records alone do not move a boundary that records were handed on
    // at further than a lost or added byte or two.
    return whole >= 2 && (!prior_trusted_ || prior_ == kNoPhase || Shift(phase, prior_) <= kNearestShift)
               ? phase
               : kNoPhase;
}

size_t RecordStream::Choose(const std::vector<size_t>& candidates, uint64_t from) const {
    if (candidates.size() == 1) return candidates[0];
    size_t most_voted = kNoPhase;
    uint32_t most = 0;
    uint32_t second = 0;
    for (size_t phase : candidates) {
        const uint32_t votes = Votes(phase);
        if (votes > most) {
            second = most;
            most = votes;
            most_voted = phase;
        } else if (votes > second) {
            second = votes;
        }
    }
    if (most >= kDecidingVotes && most >= 2 * second) return most_voted;
    // Evidence of another kind, unless a pause fell on a candidate it would
    // pass over.
    if (prior_ != kNoPhase) {
        size_t nearest = kNoPhase;
        size_t nearest_shift = size_;
        bool alone = false;
        for (size_t phase : candidates) {
            const size_t shift = Shift(phase, prior_);
            if (shift < nearest_shift) {
                nearest = phase;
                nearest_shift = shift;
                alone = true;
            } else if (shift == nearest_shift) {
                alone = false;
            }
        }
        const size_t reach = prior_trusted_ ? kNearestShift : 0;
        // Pauses that keep falling elsewhere outweigh it.
        if (alone && nearest_shift <= reach && (most < kDecidingVotes || Votes(nearest) >= most)) return nearest;
    }
    size_t padded = kNoPhase;
    for (size_t phase : candidates) {
        if (!PaddedSince(phase, from)) continue;
        if (padded != kNoPhase) return kNoPhase;
        padded = phase;
    }
    return padded != kNoPhase && Votes(padded) >= most ? padded : kNoPhase;
}

size_t RecordStream::Shift(size_t phase, size_t from) const {
    const size_t ahead = (phase + size_ - from) % size_;
    return std::min(ahead, size_ - ahead);
}

uint32_t RecordStream::Votes(size_t phase) const {
    uint32_t votes = 0;
    const size_t kept = std::min(pause_count_, pauses_.size());
    for (size_t i = 0; i < kept; ++i) {
        if (pauses_[i] >= used_ && pauses_[i] % size_ == phase) ++votes;
    }
    return votes;
}

bool RecordStream::PaddedSince(size_t phase, uint64_t from) const {
    bool any = false;
    for (uint64_t at = runs_.FirstAt(phase, std::max(from, used_)); at + size_ <= fed_; at += size_) {
        if (!PaddedWithZeros(At(at), fd_path_)) return false;
        any = true;
    }
    return any;
}

void RecordStream::Place(size_t phase, uint64_t from) {
    // Records begin at the first header judged: one before it may hold the
    // damage that began the search.
    uint64_t start = runs_.FirstAt(phase, std::max(used_, from));
    const uint64_t run = runs_.RunStart(phase);
    if (run != HeaderRuns::kNone && run > start) start = run;
    GiveUpBefore(start);
    if (prior_ != phase) ++counts_.boundary_changes;
    placed_ = true;
    next_ = start;
    prior_ = kNoPhase;
    undecided_noted_ = false;
    handed_on_since_placed_ = false;
}

void RecordStream::GiveUpBefore(uint64_t offset) {
    if (offset <= used_) return;
    counts_.bytes_given_up += offset - used_;
    used_ = offset;
}

void RecordStream::KeepWithinBound() {
    // Evidence older than the bound no longer counts, and what lies before
    // the search is given up.
    const uint64_t bound = kHeldRecords * size_;
    if (fed_ - search_from_ > bound) search_from_ = fed_ - bound;
    GiveUpBefore(search_from_);
}

void RecordStream::NoteOtherSize() {
    if (fed_ - handed_on_at_ < kOtherSizeSpan) return;
    const uint64_t since = fed_ - kOtherSizeSpan;
    const size_t other = fd_path_ ? kFormatRecordSize : kFormatFdRecordSize;
    for (size_t phase = 0; phase < other; ++phase) {
        if (other_runs_.HeadersSince(phase, since) >= kOtherSizeHeaders && other_runs_.FitsSince(phase, since)) {
            counts_.wrong_record_size = true;
            fitting_since_warning_ = 0;
            return;
        }
    }
}

uint64_t RecordStream::StampOf(uint64_t last_byte) const {
    for (const Stamp& stamp : stamps_) {
        if (stamp.end > last_byte) return stamp.us;
    }
    return stamps_.empty() ? 0 : stamps_.back().us;
}

void RecordStream::Compact() {
    if (used_ <= held_from_) return;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(used_ - held_from_));
    held_from_ = used_;
    size_t stale = 0;
    while (stale < stamps_.size() && stamps_[stale].end <= used_) ++stale;
    stamps_.erase(stamps_.begin(), stamps_.begin() + static_cast<std::ptrdiff_t>(stale));
}

void RecordStream::Feed(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<ReceiveRecord>& out) {
    FeedRecords(bytes, count, now_us, out);
}

void RecordStream::Feed(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<FdReceiveRecord>& out) {
    FeedRecords(bytes, count, now_us, out);
}

void RecordStream::Pause(LinePause pause, std::vector<ReceiveRecord>& out) { PauseRecords(pause, out); }

void RecordStream::Pause(LinePause pause, std::vector<FdReceiveRecord>& out) { PauseRecords(pause, out); }

}  // namespace taverlin
