// Whose turn it is to use a device's write path: transmitters take it one
// record at a time, first come first served, so a thread that sends batch
// after batch cannot starve another. A lifecycle call goes ahead of every
// transmitter still waiting and gets the path as soon as the present holder
// gives it up.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/event.h"

namespace taverlin {

class TransmitTurn {
public:
    // Waits for this transmitter's turn, behind every earlier one.
    void Take();
    // Waits only for the present holder; transmitters that come meanwhile
    // wait behind. `announce` (if any) is set once the wait is known, to wake
    // a holder that pauses.
    void TakeFirst(platform::Event* announce);
    void Give();
    // True while a TakeFirst waits: a holder that is only pausing should
    // give its turn up and take it again.
    bool FirstWaiting();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t next_ticket_ = 0;
    uint64_t serving_ = 0;
    uint32_t first_waiting_ = 0;
    bool held_ = false;
};

}  // namespace taverlin
