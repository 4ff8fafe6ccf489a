/*
 * Turns a frame counter into due times and frame contents; Take hands out one frame per call, so a
 * late caller repeats it until it returns false.
 */
#include "sim/line_model/bus_load.h"

namespace taverlin::sim {

BusLoad::BusLoad(uint32_t frames_per_second, bool fd, load::Pattern pattern, int64_t start_ns, int64_t stop_ns)
    : rate_(frames_per_second), fd_(fd), pattern_(pattern), start_ns_(start_ns), stop_ns_(stop_ns) {}

int64_t BusLoad::DueAt(uint64_t n) const {
    constexpr uint64_t kNsPerSecond = 1000000000;
    // Whole seconds and the remainder are scaled apart, so n * 10^9 cannot overflow on a long run:
    // rate 3, n 4 gives 1000000000 + 333333333 ns.
    return start_ns_ + static_cast<int64_t>((n / rate_) * kNsPerSecond + (n % rate_) * kNsPerSecond / rate_);
}

int64_t BusLoad::NextDue() const {
    const int64_t due = DueAt(next_);
    // The stop time itself is excluded.
    return stop_ns_ >= 0 && due >= stop_ns_ ? -1 : due;
}

bool BusLoad::Take(int64_t now_ns, tools::BusFrame& frame) {
    const int64_t due = NextDue();
    if (due < 0 || due > now_ns) return false;
    const uint32_t n = static_cast<uint32_t>(next_++);
    const load::Shape shape =
        pattern_ == load::Pattern::kMixed ? load::MixedShape(n) : load::Shape{fd_, static_cast<uint8_t>(fd_ ? 64 : 8)};
    frame = tools::BusFrame{};
    frame.fd = shape.fd;
    frame.len = shape.length;
    frame.id = load::IdentifierOf(n, pattern_) | (load::ExtendedOf(n, pattern_) ? tools::kIdExtended : 0);
    load::Fill(n, frame.data, frame.len, pattern_);
    return true;
}

}  // namespace taverlin::sim
