// The converter's send queue as the clients share it, bounded in line time
// as SocketCAN's transmit queue is bounded in frames: it holds no more than
// the line carries in kLineBudgetNs, so that a frame it takes reaches the
// line within about that long, and a frame beyond it is refused at once.
// Each source (a client, a monitor page) has a sub-queue of its own; they
// are taken round-robin, one frame each in turn, and a source that holds
// frames may hold at most its share of the budget, kLineBudgetNs / (n + 1)
// with n the sources that hold frames, so that another source always
// finds room. Line times of 22 ms (20 ms gap), one source then two:
//   A offers 30 frames           -> 22 taken (0.5 s), 8 refused: kShareTaken
//   B offers 1 while A holds 22  -> taken (A may hold no more than a third now)
//   taken next                   -> A's first, B's, A's second, ...
// A source that holds nothing may always queue a frame while the whole
// queue has room for it, and one frame even when it alone exceeds the
// budget and the queue is empty (a very slow line). Pure bookkeeping: the
// caller locks and wakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

#include "common/bus_frame.h"

namespace taverlin::server {

enum class Admission {
    kQueued,
    kLineFull,    // the whole queue holds kLineBudgetNs of line time
    kShareTaken,  // the source holds its share of it
    kQueueFull,   // kFrameLimit frames
};

class SendQueue {
public:
    // `micros`: when the library took the frame, on the clock of received
    // frames; 0 when it refused it.
    using SentHandler = std::function<void(bool sent, uint64_t micros)>;
    using Source = const void*;

    struct Job {
        tools::BusFrame frame;
        uint64_t line_ns = 0;  // what the library's pacing costs for it
        Source source = nullptr;
        SentHandler on_sent;
    };

    static constexpr uint64_t kLineBudgetNs = 1000000000;
    // Frames held at most, whatever their line time (the library's pacing
    // costs at least a millisecond per write, so the budget binds first).
    static constexpr size_t kFrameLimit = 4096;

    // Queues `job` behind its source's earlier ones, or says why not (the
    // job is then dropped).
    Admission Add(Job job);

    bool empty() const { return turns_.empty(); }
    // The next job, round-robin between the sources; not empty(). Its line
    // time stays counted until Written, as the frame the line is carrying.
    Job Take();
    // The library took or refused the job Take gave.
    void Written(const Job& job);

    // Line time queued or being written, of all sources and of one.
    uint64_t held_ns() const { return held_ns_; }
    uint64_t held_ns(Source source) const;

private:
    struct Share {
        std::deque<Job> jobs;
        uint64_t held_ns = 0;  // its jobs' and the one being written
    };

    std::map<Source, Share> shares_;
    std::deque<Source> turns_;  // sources with jobs queued, the next first
    uint64_t held_ns_ = 0;
    size_t frames_ = 0;
};

}  // namespace taverlin::server
