// Faults on a real line, injected from its far end or by taking the port
// away: what the application sees while the fault lasts, and that the
// channel works again once it is started again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/duplex_stream.h"
#include "support/line_device_test.h"
#include "support/line_peer.h"
#include "support/missing_port.h"
#include "support/numbered_stream.h"
#include "support/scratch_directory.h"
#include "taverlin.h"

namespace taverlin {
namespace {

using Clock = std::chrono::steady_clock;
using test::kDeviceType;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

#if !defined(_WIN32)
// Where the library finds COM<index>: the line of the peer that was given
// that index, or of a peer that has replaced it.
std::string PortPath(uint32_t index) {
    const char* path = std::getenv(("TAVERLIN_COM" + std::to_string(index)).c_str());
    return path != nullptr ? path : "";
}

bool RoutePort(uint32_t index, const std::string& path) {
    return setenv(("TAVERLIN_COM" + std::to_string(index)).c_str(), path.c_str(), 1) == 0;
}
#endif

class FaultInjection : public test::LineDeviceTest {
protected:
    void Start(int gap_ms = 2) {
        handle_ = test::StartNumbered(*peer_, gap_ms);
        ASSERT_NE(handle_, 0u);
    }

    // Everything the peer can still read, until the line is quiet.
    test::Bytes DrainLine() {
        test::Bytes all;
        for (;;) {
            const test::Bytes burst = peer_->ReadBurst(300, 50);
            if (burst.empty()) return all;
            all.insert(all.end(), burst.begin(), burst.end());
        }
    }
};

// The far end stops taking bytes: the write that cannot finish fails after
// about a second and the batch stops there, reporting the records before
// it. Reception goes on meanwhile. On the line is an exact prefix of the
// batch: the records counted as sent, at most the stalled one (whole or in
// part, as the driver took it), and nothing after it.
TEST_F(FaultInjection, AHeldLineFailsTheStalledWriteAndKeepsReceiving) {
    ASSERT_NO_FATAL_FAILURE(Start(0));  // no pause between writes, so the buffers fill quickly
    ASSERT_TRUE(peer_->HoldLine());
    constexpr uint32_t kBatch = 40000;  // 520,000 bytes, more than the line buffers
    std::vector<TransmitRecord> batch(kBatch);
    for (uint32_t i = 0; i < kBatch; ++i) batch[i] = test::NumberedRecord(i);
    std::atomic<uint32_t> sent{kBatch + 1};
    std::atomic<long long> took{0};
    std::thread transmitter([&] {
        const auto start = Clock::now();
        sent = VELA_Transmit(handle_, batch.data(), kBatch);
        took = MsSince(start);
    });

    // The worker reads while the transmitting thread is stuck in its write.
    ASSERT_TRUE(peer_->Write(test::NumberedBurst(7, 3)));
    EXPECT_EQ(test::NumbersOf(test::ReceiveClassic(handle_, 3)), (std::vector<uint32_t>{7, 8, 9}));

    transmitter.join();
    EXPECT_GT(sent.load(), 0u);
    EXPECT_LT(sent.load(), kBatch);
    EXPECT_GE(took.load(), 900) << "the stalled write gave up early";
    EXPECT_LT(took.load(), 15000);

    ASSERT_TRUE(peer_->ResumeLine());
    const test::Bytes line = DrainLine();
    test::LineRecordReader reader;
    const std::vector<uint32_t> numbers = reader.Feed(line);
    ASSERT_GE(numbers.size(), sent.load()) << "records counted as sent are missing from the line";
    EXPECT_LE(numbers.size(), sent.load() + 1) << "records after the stalled one were written";
    for (uint32_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], i) << "the line is not a prefix";
    EXPECT_LT(reader.pending(), test::kLineRecordSize);

    ASSERT_EQ(VELA_StartCAN(handle_), 1u);
    EXPECT_TRUE(test::WorksBothWays(handle_, *peer_, 100));
}

// A far end that takes the bytes slowly, a little at a time: the driver
// accepts each write in pieces and the library completes it, so every frame
// still arrives whole and in order.
TEST_F(FaultInjection, ASlowReaderGetsEveryFrameWhole) {
    ASSERT_NO_FATAL_FAILURE(Start(0));
    constexpr uint32_t kFrames = 20000;  // 260,000 bytes, many times what the line buffers
    std::vector<TransmitRecord> batch(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) batch[i] = test::NumberedRecord(i);
    std::atomic<uint32_t> sent{0};
    std::thread transmitter([&] { sent = VELA_Transmit(handle_, batch.data(), kFrames); });

    test::LineRecordReader reader;
    std::vector<uint32_t> numbers;
    const auto start = Clock::now();
    while (numbers.size() < kFrames && MsSince(start) < 30000) {
        const test::Bytes piece = peer_->ReadBurst(200, 0);
        for (uint32_t n : reader.Feed(piece)) numbers.push_back(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    transmitter.join();
    EXPECT_EQ(sent.load(), kFrames);
    ASSERT_EQ(numbers.size(), kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) ASSERT_EQ(numbers[i], i);
    EXPECT_EQ(reader.pending(), 0u);
}

// The far end hangs up: writes fail at once, nothing is received, the
// device stays usable; once a line is behind the port again, StartCAN
// brings the channel back.
TEST_F(FaultInjection, AHungUpLineFailsUntilALineIsBack) {
    ASSERT_NO_FATAL_FAILURE(Start());
    peer_->HangUp();
    const auto start = Clock::now();
    const TransmitRecord record = test::NumberedRecord(1);
#if !defined(_WIN32)
    // Under Wine the far end is a socat pair that keeps taking bytes.
    EXPECT_EQ(VELA_Transmit(handle_, &record, 1), 0u);
#else
    VELA_Transmit(handle_, &record, 1);
#endif
    EXPECT_LT(MsSince(start), 3000);
    ReceiveRecord received{};
    EXPECT_EQ(VELA_Receive(handle_, &received, 1, 100), 0u);
    EXPECT_EQ(VELA_GetReceiveNum(handle_, 0), 0u);
    EXPECT_EQ(VELA_OpenDevice(kDeviceType, index_, 0), handle_) << "a started device keeps its handle";

#if defined(_WIN32)
    GTEST_SKIP() << "a COM port pair cannot be plugged back in from here";
#else
    std::string why_not;
    std::unique_ptr<test::LinePeer> back = test::LinePeer::Create(&why_not);
    if (!back) GTEST_SKIP() << why_not;
    ASSERT_TRUE(RoutePort(index_, PortPath(back->DeviceIndex())));
    ASSERT_EQ(VELA_StartCAN(handle_), 1u);
    EXPECT_TRUE(test::WorksBothWays(handle_, *back, 200));
    EXPECT_EQ(VELA_CloseDevice(handle_), 1u);
    handle_ = 0;
#endif
}

// The port goes away between OpenDevice and StartCAN: the start fails, the
// device stays open with its handle, every data call gives 0; once the port
// is back the next start works.
TEST_F(FaultInjection, APortGoneBeforeStartLeavesTheDeviceOpen) {
    ASSERT_EQ(test::LoadConfig(index_, test::LineConfig(3, 0, 2)), 1u);
    handle_ = VELA_OpenDevice(kDeviceType, index_, 0);
    ASSERT_NE(handle_, 0u);
#if !defined(_WIN32)
    const std::string path = PortPath(index_);
#endif
    if (!test::MakePortMissing(index_)) GTEST_SKIP() << "this platform cannot take a port of a line pair away";

    EXPECT_EQ(VELA_StartCAN(handle_), 0u);
    const TransmitRecord record = test::NumberedRecord(1);
    EXPECT_EQ(VELA_Transmit(handle_, &record, 1), 0u);
    ReceiveRecord received{};
    EXPECT_EQ(VELA_Receive(handle_, &received, 1, 50), 0u);
    EXPECT_EQ(VELA_GetReceiveNum(handle_, 0), 0u);
    EXPECT_EQ(VELA_OpenDevice(kDeviceType, index_, 0), handle_) << "a failed probe keeps the handle";
    EXPECT_EQ(VELA_ResetCAN(handle_), 1u);

#if !defined(_WIN32)
    ASSERT_TRUE(RoutePort(index_, path));
    ASSERT_EQ(VELA_StartCAN(handle_), 1u);
    EXPECT_TRUE(test::WorksBothWays(handle_, *peer_, 300));
#endif
}

struct WakeRow {
    const char* what;
    bool start;       // the channel is started while the receivers wait
    bool close;       // CloseDevice, else ResetCAN
};

// A receiver that waits without limit when the channel is stopped or closed
// on another thread returns 0 at once instead of waiting for a frame that
// can no longer come. Afterwards waits are what they were: an empty queue
// makes a limited wait last its time, and frames flow again after a start.
TEST_F(FaultInjection, StoppingWakesEveryReceiverThatWaitsWithoutLimit) {
    const WakeRow rows[] = {
        {"started, CloseDevice", true, true},
        {"started, ResetCAN", true, false},
        {"open only, CloseDevice", false, true},
    };
    constexpr long long kBoundMs = 2000;
    for (const WakeRow& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(test::LoadConfig(index_, test::LineConfig(3, 0, 2)), 1u);
        handle_ = VELA_OpenDevice(kDeviceType, index_, 0);
        ASSERT_NE(handle_, 0u);
        if (row.start) {
            ASSERT_EQ(VELA_StartCAN(handle_), 1u);
        }

        std::atomic<int> returned{0};
        std::atomic<uint32_t> results{0};
        std::thread classic([&] {
            ReceiveRecord record{};
            results += VELA_Receive(handle_, &record, 1, -1);
            ++returned;
        });
        std::thread fd([&] {
            FdReceiveRecord record{};
            results += VELA_ReceiveFD(handle_, &record, 1, -1);
            ++returned;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(returned.load(), 0) << "a receiver did not wait";

        const auto stopped = Clock::now();
        EXPECT_EQ(row.close ? VELA_CloseDevice(handle_) : VELA_ResetCAN(handle_), 1u);
        while (returned.load() < 2 && MsSince(stopped) < kBoundMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const long long took = MsSince(stopped);
        const bool stuck = returned.load() < 2;
        EXPECT_FALSE(stuck) << "a receiver still waits " << kBoundMs << " ms after the stop";
        if (stuck) {
            // Release them with a frame for each queue, so the test ends.
            handle_ = VELA_OpenDevice(kDeviceType, index_, 0);
            VELA_StartCAN(handle_);
            peer_->Write(test::NumberedLineRecord(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            test::LoadConfig(index_, test::LineConfig(3, 1, 2));
            test::Bytes fd_record(69, 0);
            fd_record[0] = 0x2F;
            peer_->Write(fd_record);
        }
        classic.join();
        fd.join();
        EXPECT_EQ(results.load(), 0u) << "a woken receiver took a frame";
        EXPECT_LT(took, kBoundMs);

        // The wake-up leaves nothing behind: a limited wait on the empty
        // queue lasts its time, and the channel delivers again.
        if (row.close) {
            handle_ = VELA_OpenDevice(kDeviceType, index_, 0);
        }
        ASSERT_EQ(test::LoadConfig(index_, test::LineConfig(3, 0, 2)), 1u);
        ASSERT_EQ(VELA_StartCAN(handle_), 1u);
        ReceiveRecord record{};
        const auto waited = Clock::now();
        EXPECT_EQ(VELA_Receive(handle_, &record, 1, 150), 0u);
        EXPECT_GE(MsSince(waited), 120) << "the queue still looks not empty";
        EXPECT_TRUE(test::WorksBothWays(handle_, *peer_, 400));
        EXPECT_EQ(VELA_CloseDevice(handle_), 1u);
        handle_ = 0;
    }
}

// Configurations are loaded over and over, from text and from a file, while
// frames stream both ways. Each load takes effect whole; as they all keep
// FormatConversion, every frame arrives exactly once and in order.
TEST_F(FaultInjection, ConfigurationLoadsWhileFramesStreamBothWays) {
    ASSERT_NO_FATAL_FAILURE(Start(2));
    const test::ScratchDirectory directory;
    const std::string slower = test::LineConfig(3, 0, 3);
    directory.Write(u"line.ini", test::LineConfig(3, 0, 1));
    const std::string file = directory.PathOf(u"line.ini").string();
    std::atomic<uint32_t> failed_loads{0};
    uint64_t round = 0;
    const auto reload = [&] {
        TAVERLIN_ReferenceData reference{};
        const bool from_file = (round++ % 2) == 0;
        const std::string& bytes = from_file ? file : slower;
        reference.length = static_cast<uint32_t>(bytes.size());
        reference.bytes = bytes.c_str();
        const uint32_t type = from_file ? TAVERLIN_REFERENCE_FILE : TAVERLIN_REFERENCE_TEXT;
        if (VELA_SetReference(kDeviceType, index_, 0, type, &reference) != 1) ++failed_loads;
    };
    test::DuplexPlan plan;
    plan.transmit_frames = 600;
    plan.receive_frames = 1200;
    const test::DuplexResult result = test::RunDuplex(handle_, *peer_, plan, reload);
    EXPECT_EQ(result.faults, 0u) << result.first_fault;
    EXPECT_EQ(result.line_frames, plan.transmit_frames);
    EXPECT_EQ(result.received, plan.receive_frames);
    EXPECT_EQ(failed_loads.load(), 0u);
    EXPECT_GT(result.meddles, 20u) << "too few loads to mean anything";
    RecordProperty("loads", std::to_string(result.meddles));
}

}  // namespace
}  // namespace taverlin
