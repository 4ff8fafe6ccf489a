// The kernel32 serial line against a linked COM port pair (see
// scripts/with-wine-ports.sh): the test plays the far end through LinePeer.
#include "platform/serial_line.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "support/line_peer.h"
#include "win32/wine_detection.h"

namespace taverlin::platform {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kCapacity = 5120;

std::u16string PortName(uint32_t number) {
    std::u16string name = u"\\\\.\\COM";
    for (char digit : std::to_string(number)) name.push_back(static_cast<char16_t>(digit));
    return name;
}

// `count` bytes first, first + 1, ... wrapping at 256.
Bytes Pattern(size_t count, uint8_t first) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Reads `count` times on a thread of its own, as the receive worker does.
class Reader {
public:
    struct Result {
        bool ok;
        Bytes bytes;
    };

    Reader(SerialLine& line, size_t count) {
        thread_ = std::thread([this, &line, count] {
            for (size_t i = 0; i < count; ++i) {
                Bytes buffer(kCapacity);
                uint32_t got = 0;
                const bool ok = line.ReadArrived(buffer.data(), kCapacity, got, kReadWithoutLimit, &stop_);
                buffer.resize(ok ? got : 0);
                results_.push_back({ok, buffer});
                if (!ok) break;
            }
            done_.Set();
        });
    }
    ~Reader() { Finish(0); }

    bool Done() const { return done_.IsSet(); }
    Event& stop() { return stop_; }

    // Waits up to `timeout_ms` for the reads to end; then raises the stop
    // signal so that a read that hangs cannot block the test. True when the
    // reads ended by themselves.
    bool Finish(uint32_t timeout_ms) {
        const bool ended = done_.Wait(timeout_ms) == WaitResult::kSignalled;
        stop_.Set();
        if (thread_.joinable()) thread_.join();
        return ended;
    }

    const std::vector<Result>& results() const { return results_; }

private:
    Event stop_;
    Event done_;
    std::vector<Result> results_;
    std::thread thread_;
};

class SerialLineWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why_not;
        peer_ = test::LinePeer::Create(&why_not);
        if (!peer_) GTEST_SKIP() << why_not;
        name_ = PortName(peer_->DeviceIndex());
    }

    // The library side as a started channel has it.
    void OpenForWork(uint32_t gap_ms) {
        ASSERT_TRUE(line_.Open(name_, true));
        LineSettings settings;
        ASSERT_TRUE(line_.ApplySettings(settings));
        gap_us_ = gap_ms * 1000;
        line_.Purge();
    }

    std::unique_ptr<test::LinePeer> peer_;
    std::u16string name_;
    SerialLine line_;
    uint32_t gap_us_ = kReadWithoutLimit;  // the limit of a read within the gap
};

// The driver's settings as another opener of the port sees them.
bool DriverSettings(const std::u16string& name, DCB& settings) {
    const HANDLE port = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()),
                                    GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) return false;
    settings = {};
    settings.DCBlength = sizeof(settings);
    const bool ok = GetCommState(port, &settings) != 0;
    CloseHandle(port);
    return ok;
}

bool SetOutputFlowControl(const std::u16string& name, bool xon_xoff) {
    const HANDLE port = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()),
                                    GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) return false;
    DCB settings = {};
    settings.DCBlength = sizeof(settings);
    bool ok = GetCommState(port, &settings) != 0;
    settings.fOutX = xon_xoff ? TRUE : FALSE;
    ok = ok && SetCommState(port, &settings) != 0;
    CloseHandle(port);
    return ok;
}

struct SettingsRow {
    const char* what;
    LineSettings settings;
};

// Only the four line settings change; flow control set by someone else
// (here XON/XOFF on output) stays as the driver had it.
TEST_F(SerialLineWin32, AppliesTheLineSettingsAndKeepsTheDriversOthers) {
    const SettingsRow rows[] = {
        {"9600 8N1", {9600, 8, kParityNone, kStopBitsOne}},
        {"19200 7E2", {19200, 7, kParityEven, kStopBitsTwo}},
        {"1200 8O1", {1200, 8, kParityOdd, kStopBitsOne}},
        {"57600 6N2", {57600, 6, kParityNone, kStopBitsTwo}},
        {"115200 8N1", {115200, 8, kParityNone, kStopBitsOne}},
    };
    // A pseudo-terminal keeps every character at 8 bits without parity, so
    // under Wine only those rows can be checked.
    const bool pseudo_terminal = test::RunningUnderWine();
    for (const SettingsRow& row : rows) {
        SCOPED_TRACE(row.what);
        if (pseudo_terminal && (row.settings.data_bits != 8 || row.settings.parity != kParityNone)) continue;
        ASSERT_TRUE(SetOutputFlowControl(name_, true));
        ASSERT_TRUE(line_.Open(name_, true));
        LineSettings before;
        EXPECT_TRUE(line_.ReadSettings(before));
        ASSERT_TRUE(line_.ApplySettings(row.settings));
        LineSettings after;
        ASSERT_TRUE(line_.ReadSettings(after));
        EXPECT_EQ(after.baud, row.settings.baud);
        EXPECT_EQ(after.data_bits, row.settings.data_bits);
        EXPECT_EQ(after.parity, row.settings.parity);
        EXPECT_EQ(after.stop_bits, row.settings.stop_bits);
        line_.Close();

        DCB driver;
        ASSERT_TRUE(DriverSettings(name_, driver));
        EXPECT_EQ(driver.BaudRate, row.settings.baud);
        EXPECT_EQ(driver.ByteSize, row.settings.data_bits);
        EXPECT_EQ(driver.Parity, row.settings.parity);
        EXPECT_EQ(driver.StopBits, row.settings.stop_bits);
        EXPECT_TRUE(driver.fOutX) << "flow control was not kept";
    }
    EXPECT_TRUE(SetOutputFlowControl(name_, false));
}

TEST_F(SerialLineWin32, RejectedSettingsReportFailure) {
    const SettingsRow rows[] = {
        {"nine data bits", {9600, 9, kParityNone, kStopBitsOne}},
        {"three data bits", {9600, 3, kParityNone, kStopBitsOne}},
        {"parity code 5", {9600, 8, 5, kStopBitsOne}},
        {"stop-bit code 3", {9600, 8, kParityNone, 3}},
    };
    ASSERT_TRUE(line_.Open(name_, true));
    for (const SettingsRow& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(line_.ApplySettings(row.settings));
    }
}

TEST_F(SerialLineWin32, OpenIsExclusiveAndFailsWithoutAPort) {
    ASSERT_TRUE(line_.Open(name_, true));
    EXPECT_TRUE(line_.IsOpen());
    struct Row {
        const char* what;
        std::u16string name;
        bool overlapped;
    };
    const Row rows[] = {
        {"held by another opener", name_, true},
        {"held, without overlapped operation", name_, false},
        {"no such port", u"\\\\.\\COM40", true},
        {"no name", u"", true},
    };
    // Wine does not refuse a second opener of a COM port.
    const bool sharing_enforced = !test::RunningUnderWine();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!sharing_enforced && row.name == name_) continue;
        SerialLine other;
        EXPECT_FALSE(other.Open(row.name, row.overlapped));
        EXPECT_FALSE(other.IsOpen());
    }
    line_.Close();
    EXPECT_FALSE(line_.IsOpen());
    // Closing gives the port back; the probe's plain open works too.
    SerialLine probe;
    EXPECT_TRUE(probe.Open(name_, false));
    probe.Purge();
    probe.Close();
    EXPECT_TRUE(line_.Open(name_, true));
}

// A burst longer than the buffer comes in reads of at most the buffer, in
// order, none lost between them.
TEST_F(SerialLineWin32, ReadsTakeAtMostTheBuffer) {
    OpenForWork(50);
    const Bytes burst = Pattern(6000, 0);
    ASSERT_TRUE(peer_->Write(burst));
    Bytes buffer(kCapacity);
    Bytes seen;
    const auto start = Clock::now();
    while (seen.size() < burst.size() && MsSince(start) < 5000) {
        uint32_t got = 0;
        ASSERT_TRUE(line_.ReadArrived(buffer.data(), kCapacity, got, kReadWithoutLimit, nullptr));
        ASSERT_LE(got, kCapacity);
        seen.insert(seen.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(seen, burst);
}

TEST_F(SerialLineWin32, StopSignalWakesAWaitingRead) {
    OpenForWork(10);
    Reader reader(line_, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(reader.Done()) << "the read ended without bytes";
    const auto start = Clock::now();
    reader.stop().Set();
    EXPECT_TRUE(reader.Finish(5000));
    EXPECT_LT(MsSince(start), 5000);
    ASSERT_EQ(reader.results().size(), 1u);
    EXPECT_FALSE(reader.results()[0].ok);
}

TEST_F(SerialLineWin32, RaisedStopSignalLeavesTheBytesUnread) {
    OpenForWork(20);
    ASSERT_TRUE(peer_->Write(Pattern(5, 0x10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Event stop;
    stop.Set();
    Bytes buffer(kCapacity);
    uint32_t got = 99;
    EXPECT_FALSE(line_.ReadArrived(buffer.data(), kCapacity, got, kReadWithoutLimit, &stop));
    EXPECT_EQ(got, 0u);
    stop.Reset();
    ASSERT_TRUE(line_.ReadArrived(buffer.data(), kCapacity, got, kReadWithoutLimit, &stop));
    buffer.resize(got);
    EXPECT_EQ(buffer, Pattern(5, 0x10));
}

// A read of what has arrived returns as soon as bytes are there, long
// before the gap, and within the gap reports a silence when none come.
TEST_F(SerialLineWin32, ReadArrivedReturnsAtOnceAndReportsSilence) {
    OpenForWork(300);
    ASSERT_TRUE(peer_->Write(Pattern(5, 0x10)));
    Bytes buffer(kCapacity);
    uint32_t got = 0;
    Bytes seen;
    auto start = Clock::now();
    while (seen.size() < 5 && MsSince(start) < 3000) {
        ASSERT_TRUE(line_.ReadArrived(buffer.data(), kCapacity, got, kReadWithoutLimit, nullptr));
        seen.insert(seen.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(seen, Pattern(5, 0x10));
    EXPECT_LT(MsSince(start), 250) << "the read waited for the gap";
    start = Clock::now();
    ASSERT_TRUE(line_.ReadArrived(buffer.data(), kCapacity, got, gap_us_, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_GE(MsSince(start), 250) << "a silence was reported before the gap had passed";
    EXPECT_LT(MsSince(start), 3000);
    Event stop;
    stop.Set();
    EXPECT_FALSE(line_.ReadArrived(buffer.data(), kCapacity, got, kReadWithoutLimit, &stop));
}

// Close on another thread ends a waiting read and returns only once the
// read has let go of the handle, so it never goes on with a handle value
// the system may have handed out again.
TEST_F(SerialLineWin32, CloseEndsAWaitingReadBeforeItReturns) {
    OpenForWork(10);
    Reader reader(line_, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_FALSE(reader.Done());
    const auto start = Clock::now();
    line_.Close();
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_FALSE(line_.IsOpen());
    EXPECT_TRUE(reader.Finish(5000)) << "the read outlived the close";
    ASSERT_EQ(reader.results().size(), 1u);
    EXPECT_FALSE(reader.results()[0].ok);
}

TEST_F(SerialLineWin32, PurgeAbortsAWaitingRead) {
    if (test::RunningUnderWine()) GTEST_SKIP() << "Wine's PurgeComm does not abort a pending read";
    OpenForWork(10);
    Reader reader(line_, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_FALSE(reader.Done());
    line_.Purge();
    EXPECT_TRUE(reader.Finish(5000)) << "purging did not abort the read";
    ASSERT_EQ(reader.results().size(), 1u);
    EXPECT_FALSE(reader.results()[0].ok);
}

TEST_F(SerialLineWin32, WritesArriveWhole) {
    const size_t lengths[] = {1, 13, 69, kCapacity};
    OpenForWork(2);
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        const Bytes bytes = Pattern(length, static_cast<uint8_t>(length));
        uint32_t written = 0;
        EXPECT_TRUE(line_.Write(bytes.data(), static_cast<uint32_t>(length), written, 1000));
        EXPECT_EQ(written, length);
        EXPECT_EQ(peer_->ReadBurst(3000, 200), bytes);
    }
}

// The peer stops reading; once the buffers along the line are full a write
// cannot finish and gives up at its limit.
TEST_F(SerialLineWin32, WriteGivesUpAtItsLimitWhenTheLineIsHeld) {
    OpenForWork(2);
    if (!peer_->HoldLine()) GTEST_SKIP() << "the peer cannot hold this line";
    const Bytes block = Pattern(4096, 0);
    constexpr uint32_t kLimitMs = 1000;
    bool stalled = false;
    for (int i = 0; i < 1024 && !stalled; ++i) {
        uint32_t written = 0;
        const auto start = Clock::now();
        if (line_.Write(block.data(), static_cast<uint32_t>(block.size()), written, kLimitMs)) {
            ASSERT_EQ(written, block.size());
            continue;
        }
        stalled = true;
        const long long took = MsSince(start);
        EXPECT_GE(took, kLimitMs * 9 / 10);
        EXPECT_LT(took, kLimitMs + 5000);
        EXPECT_LT(written, block.size());
    }
    EXPECT_TRUE(stalled) << "4 MB went through a held line";
    ASSERT_TRUE(peer_->ResumeLine());
    while (!peer_->ReadBurst(500, 200).empty()) {
    }
}

TEST(SerialLineWin32Closed, ReadAndWriteFailAtOnce) {
    SerialLine line;
    EXPECT_FALSE(line.IsOpen());
    Bytes buffer(kCapacity);
    uint32_t count = 99;
    EXPECT_FALSE(line.ReadArrived(buffer.data(), kCapacity, count, kReadWithoutLimit, nullptr));
    EXPECT_EQ(count, 0u);
    count = 99;
    EXPECT_FALSE(line.Write(buffer.data(), 8, count, 1000));
    EXPECT_EQ(count, 0u);
    LineSettings settings;
    EXPECT_FALSE(line.ReadSettings(settings));
    EXPECT_FALSE(line.ApplySettings(settings));
}

}  // namespace
}  // namespace taverlin::platform
