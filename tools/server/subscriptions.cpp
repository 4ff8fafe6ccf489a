/*
 * Keeps one rule per identifier and decides frame by frame what a client is sent. Accept compares
 * a frame with the last one it let through, so its answers depend on the order of calls.
 */
#include "server/subscriptions.h"

#include <cstddef>

namespace taverlin::server {

void Subscriptions::Subscribe(uint32_t id, uint64_t interval_us) {
    Rule rule;
    rule.interval_us = interval_us;
    // A fresh rule has sent nothing yet, so the next matching classic frame passes at once.
    rules_[Key(id)] = rule;
}

void Subscriptions::Filter(const tools::BusFrame& mask, uint64_t interval_us) {
    Rule rule;
    rule.interval_us = interval_us;
    rule.filtered = true;
    rule.mask = mask;
    rules_[Key(mask.id)] = rule;
}

bool Subscriptions::Unsubscribe(uint32_t id) { return rules_.erase(Key(id)) != 0; }

bool Subscriptions::Accept(const tools::BusFrame& frame, uint64_t micros) {
    if (frame.fd) return false;
    const auto found = rules_.find(Key(frame.id));
    if (found == rules_.end()) return false;
    Rule& rule = found->second;
    if (rule.sent_once && rule.interval_us != 0 && micros - rule.last_sent < rule.interval_us) return false;
    tools::BusFrame masked;
    if (rule.filtered) {
        masked.len = frame.len;
        // Data bytes past the mask's length are not copied, so a change in them goes unseen.
        for (size_t i = 0; i < frame.len && i < rule.mask.len; ++i)
            masked.data[i] = static_cast<uint8_t>(frame.data[i] & rule.mask.data[i]);
        if (rule.sent_once && masked == rule.last_masked) return false;
    }
    // A refused frame is not recorded: a change that came too early still counts as one when the
    // next frame is compared.
    rule.sent_once = true;
    rule.last_sent = micros;
    rule.last_masked = masked;
    return true;
}

}  // namespace taverlin::server
