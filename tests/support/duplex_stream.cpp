/*
 * Streams numbered frames both ways at once between the library and a line peer, and counts those
 * that are lost, repeated, late or damaged. Each of the two sending threads publishes its running
 * count and then a done flag; the receiving ends, one on its own thread and one on the calling
 * thread, check the numbers and use that pair to decide when to stop. An optional callback runs
 * beside them until both directions have ended. Faults from every side meet in one locked log,
 * copied into the result after the threads are joined.
 */
#include "support/duplex_stream.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "support/numbered_stream.h"
#include "taverlin.h"

namespace taverlin::test {

namespace {

using Clock = std::chrono::steady_clock;

// The faults of one run, noted from any of its threads.
class FaultLog {
public:
    void Note(uint32_t count, const std::string& what) {
        // Callers may pass a gap of zero; it must not claim the place of the first fault.
        if (count == 0) return;
        std::lock_guard<std::mutex> guard(mutex_);
        if (faults_ == 0) first_ = what;
        faults_ += count;
    }

    void CopyTo(DuplexResult& result) {
        std::lock_guard<std::mutex> guard(mutex_);
        result.faults = faults_;
        result.first_fault = first_;
    }

private:
    std::mutex mutex_;
    uint32_t faults_ = 0;
    std::string first_;
};

// Checks the numbers one receiving end sees against 0, 1, 2, ...
class SequenceCheck {
public:
    SequenceCheck(const char* end, FaultLog& log) : end_(end), log_(log) {}

    // A number above next_ means a gap, one below it a frame already seen or already counted as
    // lost.
    void See(uint32_t n, bool whole) {
        if (!whole) {
            // next_ stays put because the number of a damaged frame is unknown, so the next whole
            // frame normally reports it as lost too, making two faults.
            log_.Note(1, std::string(end_) + ": a damaged frame after frame " + std::to_string(next_));
        } else if (n < next_) {
            log_.Note(1, std::string(end_) + ": frame " + std::to_string(n) + " again or late");
        } else {
            // With next_ at 3 and n at 5 this notes two faults, frames 3 to 4, and next_ becomes
            // 6. When n equals next_ the count is zero and Note ignores the message.
            log_.Note(n - next_, std::string(end_) + ": frames " + std::to_string(next_) + " to " +
                                     std::to_string(n - 1) + " lost");
            next_ = n + 1;
            // Counts whole frames that moved the sequence forward, including one that follows a
            // gap.
            ++in_order_;
        }
    }

    // Everything up to `sent` should have come.
    void Finish(uint32_t sent) {
        // A gap shows when a later frame arrives, but a missing tail has no later frame, so it is
        // counted here.
        if (next_ < sent) {
            log_.Note(sent - next_, std::string(end_) + ": the last " + std::to_string(sent - next_) +
                                        " frames never came");
        }
    }

    uint32_t next() const { return next_; }
    uint32_t in_order() const { return in_order_; }

private:
    const char* end_;
    FaultLog& log_;
    uint32_t next_ = 0;
    uint32_t in_order_ = 0;
};

// One side's sending: a fixed number of frames, or for a fixed time.
class SendBudget {
public:
    SendBudget(uint32_t frames, std::chrono::milliseconds duration)
        : frames_(frames), timed_(duration.count() > 0), until_(Clock::now() + duration) {}

    // How many of `batch` frames to send after `sent`; 0 when done.
    uint32_t Next(uint32_t sent, uint32_t batch) const {
        if (timed_) return Clock::now() < until_ ? batch : 0;
        // The last batch shrinks to fit: with 100 frames, 90 sent and a batch of 64, this gives
        // 10.
        return sent < frames_ ? std::min(batch, frames_ - sent) : 0;
    }

private:
    uint32_t frames_;
    bool timed_;
    Clock::time_point until_;
};

// Lets a receiving end stop once it has everything its sender sent, or
// once the sender has been done for longer than the drain limit.
class DrainWatch {
public:
    DrainWatch(const std::atomic<bool>& done, const std::atomic<uint32_t>& sent, std::chrono::milliseconds limit)
        : done_(done), sent_(sent), limit_(limit) {}

    // Takes the next expected number, not a count of arrivals, so a gap in the middle does not
    // hold the receiver until the limit; a missing tail does.
    bool KeepGoing(uint32_t have) {
        // The flag must be read before the count: senders store their final count first, so once
        // the flag is seen the count no longer changes.
        if (!done_.load()) return true;
        if (have >= sent_.load()) return false;
        // The limit runs from the moment this end first notices the flag with frames still
        // missing, not from when the sender finished.
        if (!done_seen_) {
            done_seen_ = true;
            done_at_ = Clock::now();
        }
        return Clock::now() - done_at_ < limit_;
    }

private:
    const std::atomic<bool>& done_;
    const std::atomic<uint32_t>& sent_;
    std::chrono::milliseconds limit_;
    bool done_seen_ = false;
    Clock::time_point done_at_;
};

}  // namespace

DuplexResult RunDuplex(uint32_t handle, LinePeer& peer, const DuplexPlan& plan,
                       const std::function<void()>& meddle) {
    const auto start = Clock::now();
    FaultLog log;
    std::atomic<uint32_t> transmitted{0};
    std::atomic<uint32_t> written{0};
    std::atomic<bool> transmit_done{false};
    std::atomic<bool> write_done{false};
    std::atomic<bool> finished{false};
    std::atomic<uint64_t> meddles{0};
    DuplexResult result;

    std::thread transmitter([&] {
        const SendBudget budget(plan.transmit_frames, plan.duration);
        std::vector<TransmitRecord> batch(plan.transmit_batch);
        uint32_t next = 0;
        while (const uint32_t count = budget.Next(next, plan.transmit_batch)) {
            for (uint32_t i = 0; i < count; ++i) batch[i] = NumberedRecord(next + i);
            const uint32_t sent = VELA_Transmit(handle, batch.data(), count);
            // Advances by what was accepted, so after a short transmit the line end is not
            // expected to deliver the rest of the batch.
            next += sent;
            transmitted.store(next);
            if (sent < count) {
                log.Note(1, "VELA_Transmit stopped at frame " + std::to_string(next));
                break;
            }
        }
        transmit_done.store(true);
    });

    std::thread writer([&] {
        const SendBudget budget(plan.receive_frames, plan.duration);
        uint32_t next = 0;
        while (const uint32_t count = budget.Next(next, plan.burst_frames)) {
            if (!peer.Write(NumberedBurst(next, count))) {
                log.Note(1, "the peer could not write frame " + std::to_string(next));
                break;
            }
            // Reached after a successful write, so a burst that failed is not counted as owed to
            // the receiving end.
            next += count;
            written.store(next);
            std::this_thread::sleep_for(std::chrono::milliseconds(plan.burst_pause_ms));
        }
        write_done.store(true);
    });

    // The peer's end: what the library wrote, cut into records.
    std::thread line_reader([&] {
        SequenceCheck check("line", log);
        LineRecordReader reader;
        DrainWatch watch(transmit_done, transmitted, plan.drain_limit);
        while (watch.KeepGoing(check.next())) {
            for (uint32_t n : reader.Feed(peer.ReadBurst(50, 5))) check.See(n, n != LineRecordReader::kMalformed);
        }
        check.Finish(transmitted.load());
        // Bytes left in the reader belong to a record that never became whole, which the number
        // check cannot see.
        if (reader.pending() != 0) log.Note(1, "line: a cut record at the end");
        // Written from this thread while the calling thread sets another member; the join below
        // comes before the result is returned.
        result.line_frames = check.in_order();
    });

    std::thread meddler;
    // An empty function starts no thread, which is why the join at the end tests joinable().
    if (meddle) {
        meddler = std::thread([&] {
            while (!finished.load()) {
                meddle();
                meddles.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    // The application's end.
    {
        SequenceCheck check("receive", log);
        DrainWatch watch(write_done, written, plan.drain_limit);
        std::vector<ReceiveRecord> records(64);
        // The receive call below is given a wait of 50, so this condition is tested again even
        // when no frames come.
        while (watch.KeepGoing(check.next())) {
            const uint32_t got = VELA_Receive(handle, records.data(), static_cast<uint32_t>(records.size()), 50);
            for (uint32_t i = 0; i < got; ++i) {
                uint32_t n = 0;
                const bool whole = NumberOf(records[i].frame, n);
                check.See(n, whole);
            }
        }
        check.Finish(written.load());
        result.received = check.in_order();
    }

    transmitter.join();
    writer.join();
    line_reader.join();
    // Set after both senders and the line reader have ended, so the callback keeps running through
    // the whole exchange; joining the meddler before this would never return.
    finished.store(true);
    if (meddler.joinable()) meddler.join();

    result.transmitted = transmitted.load();
    result.written = written.load();
    result.meddles = meddles.load();
    result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // No thread can add a fault any more, so the copy is complete.
    log.CopyTo(result);
    return result;
}

}  // namespace taverlin::test
