// The messages on their way to the broker, between the server's event loop
// (which puts them) and the MQTT client's thread (which publishes them):
// the event loop never waits for the broker. While the broker cannot be
// reached the messages wait here, in order, up to a bound in bytes; frames
// beyond it are dropped and counted per bus, so that a subscriber sees a
// gap in the sequence numbers and the counters say how many frames it
// lost. A message stays here, in flight, until the client says the broker
// has it; those in flight when the connection breaks are published again
// first (a subscriber drops the duplicates by sequence number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace taverlin::mqtt {

struct OutMessage {
    std::string topic;
    std::vector<uint8_t> payload;
    bool retain = false;
    std::string bus;    // whose frames, for the count of those dropped
    size_t frames = 0;  // 0 for a status, counters or refusal message, which is never dropped
};

class Outbox {
public:
    // About 45 s of a classic bus at 1 Mbit/s fully loaded (some 8000
    // frames/s, 22 bytes each in a batch).
    static constexpr size_t kMostBytes = 8 * 1024 * 1024;
    // Messages handed to the client and not yet confirmed, at most.
    static constexpr size_t kMostInFlight = 64;

    explicit Outbox(size_t most_bytes = kMostBytes, size_t most_in_flight = kMostInFlight);

    // From any thread. False (and the frames counted as dropped) when a
    // batch of frames finds no room.
    bool Put(OutMessage message);

    // Publishes what waits, oldest first, while fewer than the most are in
    // flight: `publish` returns the client's message id, or a negative
    // value when it cannot take the message now (which then stays first).
    void Pump(const std::function<int(const OutMessage&)>& publish);
    // The broker has the message of `id` (or it left, for QoS 0).
    void Confirmed(int id);
    // The connection broke: the messages in flight wait first again.
    void Requeue();

    uint64_t dropped(const std::string& bus) const;
    size_t waiting() const;  // messages waiting or in flight

private:
    mutable std::mutex mutex_;
    std::deque<OutMessage> waiting_;
    std::deque<std::pair<int, OutMessage>> in_flight_;  // by client id, in the order published
    std::map<std::string, uint64_t> dropped_;
    size_t bytes_ = 0;
    size_t most_bytes_;
    size_t most_in_flight_;
};

}  // namespace taverlin::mqtt
