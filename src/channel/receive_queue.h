// An unbounded first-in-first-out queue of received records with a
// manual-reset event that is set exactly while the queue is not empty.
// One producer (the receive worker) and any consumers; the lock is held for
// single steps only, never across a wait.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/event.h"
#include "platform/lock.h"

namespace taverlin {

template <typename Record>
class ReceiveQueue {
public:
    // False when the system could not create the not-empty event.
    bool Valid() const { return not_empty_.Valid(); }

    // Queues `count` records, oldest first: a read's records under one lock
    // hold, with one wake for the receivers.
    void Append(const Record* records, size_t count) {
        if (count == 0) return;
        platform::LockGuard guard(lock_);
        if (closed_) return;
        const bool was_empty = items_.empty();
        items_.insert(items_.end(), records, records + count);
        if (was_empty) not_empty_.Set();
    }

    // Removes every record and releases their storage.
    void Clear() {
        platform::LockGuard guard(lock_);
        std::deque<Record>().swap(items_);
        if (!releasing_ && !closed_) not_empty_.Reset();
    }

    // Wakes every Take that is waiting now; finding the queue empty, they
    // return 0. For a channel that stops: a receiver that waits without
    // limit would otherwise never return. The event stays set until the
    // last of them has left, since a set that is reset at once can go
    // unnoticed by a waiter that has not run yet.
    void ReleaseWaiters() {
        platform::LockGuard guard(lock_);
        if (waiters_ == 0) return;
        releasing_ = true;
        not_empty_.Set();
    }

    // For a queue that is let go of: wakes every Take, now and later, with 0,
    // so a receiver that reached the queue just before it was dropped never
    // waits on it for ever.
    void Close() {
        platform::LockGuard guard(lock_);
        std::deque<Record>().swap(items_);
        closed_ = true;
        not_empty_.Set();
    }

    uint32_t Count() {
        platform::LockGuard guard(lock_);
        return static_cast<uint32_t>(items_.size());
    }

    // Waits up to `wait_ms` for a record, then moves at most `capacity`
    // records, oldest first, into `out`. They are located, copied and
    // removed under one lock hold, so a second consumer or an emptying on
    // another thread can never hand out a record twice. Returns the number
    // copied; records that arrive meanwhile stay for the next call. With
    // `released()` true, as it is once a ReleaseWaiters has come since the
    // caller began, it returns 0 without waiting: asked under the lock, so a
    // release that came before the wait began is not missed.
    template <typename Released>
    uint32_t Take(Record* out, uint32_t capacity, uint32_t wait_ms, Released released) {
        {
            platform::LockGuard guard(lock_);
            if (released()) return 0;
            // Records that wait already are taken without a wait.
            if (!items_.empty() && !closed_) return TakeLocked(out, capacity);
            ++waiters_;
        }
        const platform::WaitResult woken = not_empty_.Wait(wait_ms);
        platform::LockGuard guard(lock_);
        if (--waiters_ == 0 && releasing_) {
            releasing_ = false;
            if (items_.empty() && !closed_) not_empty_.Reset();
        }
        if (woken != platform::WaitResult::kSignalled || closed_) return 0;
        return TakeLocked(out, capacity);
    }

private:
    // Moves at most `capacity` records into `out`; the lock is held.
    uint32_t TakeLocked(Record* out, uint32_t capacity) {
        const uint32_t copied = static_cast<uint32_t>(items_.size() < capacity ? items_.size() : capacity);
        std::copy_n(items_.begin(), copied, out);
        items_.erase(items_.begin(), items_.begin() + copied);
        if (items_.empty() && !releasing_ && !closed_) not_empty_.Reset();
        return copied;
    }

    std::deque<Record> items_;
    uint32_t waiters_ = 0;
    bool releasing_ = false;  // ReleaseWaiters keeps the event set
    bool closed_ = false;     // Close keeps it set for good
    platform::Lock lock_;
    platform::Event not_empty_;
};

}  // namespace taverlin
