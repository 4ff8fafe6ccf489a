#include "receive/receive_clock.h"

#include "platform/clock.h"

namespace taverlin {

uint64_t TimestampFromCounter(int64_t now, int64_t base, int64_t frequency) {
    // Unsigned subtraction wraps where a signed one would overflow.
    const auto elapsed = static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(base));
    const double micros = static_cast<double>(elapsed) * 1000000.0 / static_cast<double>(frequency);
    // A negative double has no unsigned value; a monotonic counter never
    // falls behind its base anyway.
    if (micros <= 0.0) return 0;
    return static_cast<uint64_t>(micros);
}

ReceiveClock::ReceiveClock() : frequency_(platform::CounterFrequency()), base_(0) {
    if (!platform::ReadCounter(base_)) base_ = 0;
}

ReceiveClock::ReceiveClock(int64_t frequency, int64_t base) : frequency_(frequency), base_(base) {}

uint64_t ReceiveClock::Now() const {
    int64_t now = 0;
    if (frequency_ > 0 && platform::ReadCounter(now)) return TimestampFromCounter(now, base_, frequency_);
    return uint64_t{platform::TickCountMs()} * 1000u;
}

}  // namespace taverlin
