// Which received frames a client in BCM mode is sent: those of the
// identifiers it subscribed to, no more often than the interval it gave,
// and for a content filter only when the masked data changed.
//   subscribe 0 0 123; frames 123, 456, 123       -> 123, 123
//   subscribe 1 0 123; frames at 0, 0.5 s, 1.2 s -> the ones at 0 and 1.2 s
//   filter 0 0 123 1 F0; data 11, 12, 21         -> 11, 21 (12 & F0 == 11 & F0)
#pragma once

#include <cstdint>
#include <map>

#include "common/bus_frame.h"

namespace taverlin::server {

class Subscriptions {
public:
    // Replaces any rule of the identifier (its extended flag counts).
    void Subscribe(uint32_t id, uint64_t interval_us);
    // `mask` carries the identifier and the content mask in its data.
    void Filter(const tools::BusFrame& mask, uint64_t interval_us);
    // False when there was no rule for the identifier.
    bool Unsubscribe(uint32_t id);

    // Whether to send `frame`, received at `micros`; records it when so.
    bool Accept(const tools::BusFrame& frame, uint64_t micros);

private:
    struct Rule {
        uint64_t interval_us = 0;
        bool filtered = false;
        tools::BusFrame mask;
        bool sent_once = false;
        uint64_t last_sent = 0;
        tools::BusFrame last_masked;
    };
    static uint32_t Key(uint32_t id) { return id & ~tools::kIdRemote; }

    std::map<uint32_t, Rule> rules_;
};

}  // namespace taverlin::server
