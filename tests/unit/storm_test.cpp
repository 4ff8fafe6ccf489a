// Every export from several threads at once, in random order, on one device
// and on several, while the converter streams both ways, through the library
// as an application loads it (the DLL on Windows): no call may hang, and
// once the last device is closed the process holds the handles and threads
// it held before. TAVERLIN_STORM_SECONDS sets the length (a few seconds by
// default; 20 for the long run).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/export_table.h"
#include "support/line_peer.h"
#include "support/numbered_stream.h"
#include "support/process_counts.h"
#include "taverlin.h"

namespace taverlin {
namespace {

using Clock = std::chrono::steady_clock;
using test::ProcessCounts;

uint32_t StormSeconds() {
    const char* text = std::getenv("TAVERLIN_STORM_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? static_cast<uint32_t>(seconds) : 3;
}

uint32_t HandleOf(uint32_t index) { return (test::kDeviceType << 16) | (index << 8); }

// One random call of one of the exports on device `index`.
void CallAnyExport(const test::ExportTable& library, std::mt19937& random, uint32_t index) {
    const uint32_t handle = HandleOf(index);
    TransmitRecord records[4] = {test::NumberedRecord(random()), test::NumberedRecord(random()),
                                 test::NumberedRecord(random()), test::NumberedRecord(random())};
    TAVERLIN_FdTransmitRecord fd_records[2] = {};
    fd_records[0].frame.len = 8;
    fd_records[1].frame.len = 12;
    ReceiveRecord received[8];
    TAVERLIN_FdReceiveRecord fd_received[4];
    TAVERLIN_DeviceInfo info;
    TAVERLIN_ChannelErrorInfo error_info;
    TAVERLIN_ChannelStatus status;
    TAVERLIN_ChannelCounters counters;
    TAVERLIN_ChannelCountersEx counters_ex;
    counters_ex.size = sizeof counters_ex;
    const std::string text = test::LineConfig(3, static_cast<int>(random() % 2), 2);
    const TAVERLIN_ReferenceData reference{static_cast<uint32_t>(text.size()), text.data()};
    const uint32_t count = 1 + random() % 4;
    const uint32_t wait_ms = random() % 30;
    switch (random() % 20) {
        case 0: library.open_device(test::kDeviceType, index, 0); break;
        case 1: library.close_device(handle); break;
        case 2: library.get_device_inf(handle, &info); break;
        case 3: library.init_can(handle, 0, nullptr); break;
        case 4: library.start_can(handle); break;
        case 5: library.reset_can(handle); break;
        case 6: library.clear_buffer(handle); break;
        case 7: library.read_channel_err_info(handle, &error_info); break;
        case 8: library.read_channel_status(handle, &status); break;
        case 9: library.transmit(handle, records, count); break;
        case 10: library.receive(handle, received, 8, static_cast<int32_t>(wait_ms)); break;
        case 11: library.transmit_fd(handle, fd_records, 1 + count % 2); break;
        case 12: library.receive_fd(handle, fd_received, 4, static_cast<int32_t>(wait_ms)); break;
        case 13: library.release_i_property(library.get_i_property(handle)); break;
        case 14: library.get_receive_num(handle, static_cast<uint8_t>(random() % 2)); break;
        case 15: library.get_reference(test::kDeviceType, index, 0, 0, nullptr); break;
        case 16: library.set_reference(test::kDeviceType, index, 0, TAVERLIN_REFERENCE_TEXT, &reference); break;
        case 17: library.read_channel_counters(handle, &counters); break;
        case 18: library.read_channel_counters_ex(handle, &counters_ex); break;
        default: library.start_can(library.open_device(test::kDeviceType, index, 0)); break;
    }
}

// Plays the converter: bursts of records towards the library, and reads
// whatever the library writes so that its writes never back up.
void Converter(test::LinePeer& peer, const std::atomic<bool>& stop) {
    uint32_t n = 0;
    while (!stop) {
        peer.Write(test::NumberedBurst(n, 5));
        n += 5;
        peer.ReadBurst(5, 2);
    }
}

TEST(Storm, EveryExportFromManyThreadsOnOneAndOnSeveralDevices) {
    constexpr size_t kDevices = 3;
    constexpr uint32_t kCallers = 6;
    // Generous: a write may take its 1000 ms limit, a stop its 100 ms.
    constexpr auto kCallBound = std::chrono::seconds(5);
    test::ExportTable library{};
    std::string why_not;
    ASSERT_TRUE(test::LoadedExports(library, why_not)) << why_not;
    std::vector<std::unique_ptr<test::LinePeer>> peers;
    for (size_t i = 0; i < kDevices; ++i) {
        peers.push_back(test::LinePeer::Create(&why_not));
        if (!peers.back()) GTEST_SKIP() << why_not;
    }
    // A sanitizer starts a helper thread of its own with the first thread
    // of the process, and a system may keep a thread or handle once a serial
    // port has been used; let that happen before counting.
    std::thread([] {}).join();
    for (auto& peer : peers) {
        const uint32_t handle = library.open_device(test::kDeviceType, peer->DeviceIndex(), 0);
        library.start_can(handle);
        library.close_device(handle);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const ProcessCounts before = test::CountProcess();

    std::atomic<bool> stop_converters{false};
    std::vector<std::thread> converters;
    for (auto& peer : peers) converters.emplace_back(Converter, std::ref(*peer), std::cref(stop_converters));

    const auto deadline = Clock::now() + std::chrono::seconds(StormSeconds());
    std::atomic<int64_t> slowest_ms{0};
    std::atomic<uint64_t> calls{0};
    std::vector<std::thread> callers;
    for (uint32_t c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            std::mt19937 random(1234 + c);
            while (Clock::now() < deadline) {
                // Half the callers share the first device; the rest spread.
                const size_t which = c % 2 == 0 ? 0 : random() % kDevices;
                const auto started = Clock::now();
                CallAnyExport(library, random, peers[which]->DeviceIndex());
                const int64_t took =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
                int64_t seen = slowest_ms.load();
                while (took > seen && !slowest_ms.compare_exchange_weak(seen, took)) {
                }
                ++calls;
                // A short random breath: the order of calls stays random, and
                // the storm leaves processor time to tests running beside it.
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    for (auto& peer : peers) EXPECT_EQ(library.close_device(HandleOf(peer->DeviceIndex())), 1u);
    stop_converters = true;
    for (std::thread& converter : converters) converter.join();

    std::printf("storm: %llu calls in %u s, slowest %lld ms\n", static_cast<unsigned long long>(calls.load()),
                StormSeconds(), static_cast<long long>(slowest_ms.load()));
    EXPECT_GT(calls.load(), 100u);
    EXPECT_LT(slowest_ms.load(), std::chrono::duration_cast<std::chrono::milliseconds>(kCallBound).count());
    // Workers end within their stop grace; allow for a slow machine.
    const auto settle = Clock::now() + std::chrono::seconds(5);
    ProcessCounts after = test::CountProcess();
    while (!(after == before) && Clock::now() < settle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = test::CountProcess();
    }
    EXPECT_EQ(after.handles, before.handles);
    EXPECT_EQ(after.threads, before.threads);
}

}  // namespace
}  // namespace taverlin
