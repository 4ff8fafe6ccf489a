/*
 * A mutex-guarded ticket queue with an overtaking lane: Take passes callers in ticket order, while
 * TakeFirst draws no ticket and so leaves that order untouched.
 */
#include "channel/transmit_turn.h"

namespace taverlin {

void TransmitTurn::Take() {
    std::unique_lock<std::mutex> hold(mutex_);
    const uint64_t ticket = next_ticket_++;
    changed_.wait(hold, [&] { return !held_ && first_waiting_ == 0 && serving_ == ticket; });
    held_ = true;
    ++serving_;
}

void TransmitTurn::TakeFirst(platform::Event* announce) {
    std::unique_lock<std::mutex> hold(mutex_);
    ++first_waiting_;
    // Set after the count is raised, so a holder woken by it finds FirstWaiting true.
    if (announce != nullptr) announce->Set();
    changed_.wait(hold, [&] { return !held_; });
    --first_waiting_;
    held_ = true;
}

void TransmitTurn::Give() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        held_ = false;
    }
    // Every waiter checks its own ticket; only the next one goes on.
    changed_.notify_all();
}

bool TransmitTurn::FirstWaiting() {
    std::lock_guard<std::mutex> hold(mutex_);
    return first_waiting_ != 0;
}

}  // namespace taverlin
