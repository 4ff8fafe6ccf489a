// Every export from several threads at once, in random order, on one device
// and on several, while the converter streams both ways: no call may hang,
// and once the last device is closed the process holds the descriptors and
// threads it held before. TAVERLIN_STORM_SECONDS sets the length (a few
// seconds by default; 20 for the long run).
#include <dirent.h>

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

#include "support/line_peer.h"
#include "support/numbered_stream.h"
#include "taverlin.h"

namespace taverlin {
namespace {

using Clock = std::chrono::steady_clock;

size_t EntriesOf(const char* directory) {
    DIR* listing = opendir(directory);
    if (listing == nullptr) return 0;
    size_t count = 0;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(listing);
    return count;
}

// The descriptors and threads of this process (the listing's own descriptor
// is open while the first is counted, the same every time).
struct ProcessCounts {
    size_t descriptors = EntriesOf("/proc/self/fd");
    size_t threads = EntriesOf("/proc/self/task");
    bool operator==(const ProcessCounts& other) const {
        return descriptors == other.descriptors && threads == other.threads;
    }
};

uint32_t StormSeconds() {
    const char* text = std::getenv("TAVERLIN_STORM_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? static_cast<uint32_t>(seconds) : 3;
}

uint32_t HandleOf(uint32_t index) { return (test::kDeviceType << 16) | (index << 8); }

// One random call of one of the eighteen exports on device `index`.
void CallAnyExport(std::mt19937& random, uint32_t index) {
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
    const uint32_t count = 1 + random() % 4;
    const uint32_t wait_ms = random() % 30;
    switch (random() % 18) {
        case 0: VELA_OpenDevice(test::kDeviceType, index, 0); break;
        case 1: VELA_CloseDevice(handle); break;
        case 2: VELA_GetDeviceInf(handle, &info); break;
        case 3: VELA_InitCAN(handle, 0, nullptr); break;
        case 4: VELA_StartCAN(handle); break;
        case 5: VELA_ResetCAN(handle); break;
        case 6: VELA_ClearBuffer(handle); break;
        case 7: VELA_ReadChannelErrInfo(handle, &error_info); break;
        case 8: VELA_ReadChannelStatus(handle, &status); break;
        case 9: VELA_Transmit(handle, records, count); break;
        case 10: VELA_Receive(handle, received, 8, static_cast<int32_t>(wait_ms)); break;
        case 11: VELA_TransmitFD(handle, fd_records, 1 + count % 2); break;
        case 12: VELA_ReceiveFD(handle, fd_received, 4, static_cast<int32_t>(wait_ms)); break;
        case 13: ReleaseIProperty(GetIProperty(handle)); break;
        case 14: VELA_GetReceiveNum(handle, static_cast<uint8_t>(random() % 2)); break;
        case 15: VELA_GetReference(test::kDeviceType, index, 0, 0, nullptr); break;
        case 16: test::LoadConfig(index, test::LineConfig(3, static_cast<int>(random() % 2), 2)); break;
        default: VELA_StartCAN(VELA_OpenDevice(test::kDeviceType, index, 0)); break;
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
    std::vector<std::unique_ptr<test::LinePeer>> peers;
    for (size_t i = 0; i < kDevices; ++i) {
        std::string why_not;
        peers.push_back(test::LinePeer::Create(&why_not));
        if (!peers.back()) GTEST_SKIP() << why_not;
    }
    // A sanitizer starts a helper thread of its own with the first thread
    // of the process; let that happen before counting.
    std::thread([] {}).join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const ProcessCounts before;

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
                CallAnyExport(random, peers[which]->DeviceIndex());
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
    for (auto& peer : peers) EXPECT_EQ(VELA_CloseDevice(HandleOf(peer->DeviceIndex())), 1u);
    stop_converters = true;
    for (std::thread& converter : converters) converter.join();

    std::printf("storm: %llu calls in %u s, slowest %lld ms\n", static_cast<unsigned long long>(calls.load()),
                StormSeconds(), static_cast<long long>(slowest_ms.load()));
    EXPECT_GT(calls.load(), 100u);
    EXPECT_LT(slowest_ms.load(), std::chrono::duration_cast<std::chrono::milliseconds>(kCallBound).count());
    // Workers end within their stop grace; allow for a slow machine.
    const auto settle = Clock::now() + std::chrono::seconds(5);
    ProcessCounts after;
    while (!(after == before) && Clock::now() < settle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = ProcessCounts();
    }
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.threads, before.threads);
}

}  // namespace
}  // namespace taverlin
