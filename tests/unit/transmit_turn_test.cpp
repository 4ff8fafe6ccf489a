/*
 * Checks the order in which TransmitTurn passes from its holder to the threads waiting for it.
 * Each test takes the turn itself first, so that the other threads must queue, then gives it up
 * and reads the order they recorded once they are joined.
 */
#include "channel/transmit_turn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/event.h"

namespace taverlin {
namespace {

// Waits until `count` threads wait behind the holder; there is no way to ask
// the turn, so give them time to queue up in the order they were started.
void LetQueueUp() { platform::SleepMs(50); }

TEST(TransmitTurn, WaitersGetTheirTurnInTheOrderTheyCame) {
    TransmitTurn turn;
    turn.Take();
    std::mutex order_lock;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&, i] {
            turn.Take();
            {
                std::lock_guard<std::mutex> hold(order_lock);
                order.push_back(i);
            }
            turn.Give();
        });
        // Lets each thread reach Take before the next one starts; started together, they could
        // queue in any order.
        LetQueueUp();
    }
    turn.Give();
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(TransmitTurn, FirstGoesAheadOfWaitingTransmittersAndAnnouncesItself) {
    TransmitTurn turn;
    platform::Event announce;
    turn.Take();
    std::atomic<int> next{0};
    int transmitter_place = -1;
    int first_place = -1;
    std::thread transmitter([&] {
        turn.Take();
        transmitter_place = next++;
        turn.Give();
    });
    LetQueueUp();
    std::thread first([&] {
        turn.TakeFirst(&announce);
        first_place = next++;
        turn.Give();
    });
    // TakeFirst signals while the turn is still held here. Waiting for that before Give ensures
    // the transmitter, though queued earlier, is not served first.
    EXPECT_EQ(announce.Wait(5000), platform::WaitResult::kSignalled);
    EXPECT_TRUE(turn.FirstWaiting());
    turn.Give();
    first.join();
    transmitter.join();
    EXPECT_EQ(first_place, 0);
    EXPECT_EQ(transmitter_place, 1);
    EXPECT_FALSE(turn.FirstWaiting());
}

}  // namespace
}  // namespace taverlin
