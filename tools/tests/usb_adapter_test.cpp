// The USB serial adapter on a fake clock: full packets at once, short ones
// at the latency timer's beat, the bytes in order.
#include <gtest/gtest.h>

#include <vector>

#include "sim/adapter_model/usb_adapter.h"

namespace taverlin::sim {
namespace {

// Nanoseconds in a millisecond, as the adapter's times are in nanoseconds.
constexpr int64_t kMs = 1000000;

// At `at_ns` the UART hands over `hold` bytes (0: none); then the packets
// sent by then are taken, and the next is due at `next_due_ns`.
struct Step {
    int64_t at_ns;
    size_t hold;
    std::vector<size_t> packets;  // their sizes
    // -1 when no bytes are left held.
    int64_t next_due_ns;
};

struct AdapterRow {
    const char* name;
    // Packet size in bytes, then latency in milliseconds; {} keeps the defaults, which the rows
    // show acting as 62 and 16.
    AdapterSettings settings;
    std::vector<Step> steps;
};

void PrintTo(const AdapterRow& row, std::ostream* out) { *out << row.name; }

class Adapter : public testing::TestWithParam<AdapterRow> {};

TEST_P(Adapter, SendsFullPacketsAtOnceAndTheRestAtTheTimer) {
    const AdapterRow& row = GetParam();
    // The clock starts at 0, so the idle timer beats at multiples of the latency: a byte held at
    // 40 ms is due at 48 ms.
    UsbAdapter adapter(row.settings, 0);
    uint8_t next = 0;
    std::vector<uint8_t> host;
    for (const Step& step : row.steps) {
        std::vector<uint8_t> bytes(step.hold);
        // The numbering runs on across steps, so bytes swapped between packets or steps show up in
        // the final check.
        for (uint8_t& byte : bytes) byte = next++;
        adapter.Hold(bytes, step.at_ns);
        std::vector<size_t> sizes;
        std::vector<uint8_t> packet;
        // Drains all that is due, as one step can release several packets: 130 bytes give 62 and
        // 62, with 6 still held.
        while (adapter.TakePacket(step.at_ns, packet)) {
            sizes.push_back(packet.size());
            host.insert(host.end(), packet.begin(), packet.end());
        }
        EXPECT_EQ(sizes, step.packets) << "at " << step.at_ns;
        // Read only after draining, so it tells when the bytes still held are due.
        EXPECT_EQ(adapter.NextDue(), step.next_due_ns) << "at " << step.at_ns;
    }
    // Checks order only; a missing packet shows in the sizes above. The cast matches the wrap of
    // the 8-bit counter after 255.
    for (size_t i = 0; i < host.size(); ++i) ASSERT_EQ(host[i], static_cast<uint8_t>(i)) << "bytes in order";
}

// A full packet restarts the timer: sent at 20 ms, it makes the 8 bytes left over due at 36 ms,
// not at the 32 ms beat. In the late look row, 10 bytes were due at 16 ms, so those arriving at 40
// ms must not join them and wait for 48 ms.
INSTANTIATE_TEST_SUITE_P(
    Rows, Adapter,
    testing::Values(
        AdapterRow{"a_few_bytes_wait_for_the_timer", {}, {{5 * kMs, 10, {}, 16 * kMs}, {16 * kMs - 1, 0, {}, 16 * kMs},
                                                          {16 * kMs, 0, {10}, -1}}},
        AdapterRow{"the_timer_beats_while_idle", {}, {{40 * kMs, 1, {}, 48 * kMs}, {48 * kMs, 0, {1}, -1}}},
        AdapterRow{"a_byte_on_the_beat_waits_for_the_next", {}, {{32 * kMs, 1, {}, 48 * kMs}}},
        AdapterRow{"a_full_packet_goes_at_once_the_rest_a_latency_after",
                   {},
                   {{20 * kMs, 70, {62}, 36 * kMs}, {36 * kMs, 0, {8}, -1}}},
        AdapterRow{"bytes_join_the_held_ones_until_full",
                   {},
                   {{1 * kMs, 30, {}, 16 * kMs}, {2 * kMs, 32, {62}, -1}, {3 * kMs, 5, {}, 18 * kMs}}},
        AdapterRow{"a_long_run_gives_several_full_packets", {}, {{0, 130, {62, 62}, 16 * kMs}}},
        AdapterRow{"exactly_full_leaves_nothing_held", {}, {{7 * kMs, 62, {62}, -1}}},
        AdapterRow{"a_late_look_keeps_the_packets_apart",
                   {},
                   {{5 * kMs, 10, {}, 16 * kMs}, {40 * kMs, 10, {10}, 48 * kMs}, {48 * kMs, 0, {10}, -1}}},
        AdapterRow{"one_byte_packets_go_at_once", {1, 16}, {{3 * kMs, 3, {1, 1, 1}, -1}}},
        AdapterRow{"a_short_timer", {62, 2}, {{3 * kMs, 4, {}, 4 * kMs}, {5 * kMs, 0, {4}, -1}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::sim
