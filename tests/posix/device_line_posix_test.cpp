// What only Linux can show of a started device: the terminal settings the
// port was given, the worker threads that exist, and a real Modbus RTU
// server (libmodbus) on the converter's end of the line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/line_peer.h"
#include "support/numbered_stream.h"
#include "support/received_frames.h"
#include "support/transmit_records.h"
#include "taverlin.h"

#if defined(TAVERLIN_HAVE_LIBMODBUS)
#include <modbus.h>
#endif

namespace taverlin {
namespace {

using test::Hex;

constexpr uint32_t kType = 44;

// Every line in `uart` has to end in \r\n, because the [CAN] header is appended straight behind it
// and would otherwise run into the last setting. The result is that of LoadConfig, which the tests
// expect to be 1 before they open the device.
uint32_t Configure(uint32_t index, const std::string& uart, int mode) {
    const std::string text = "[UART]\r\n" + uart + "[CAN]\r\ntype=0\r\n[FORWARD]\r\nmode=" + std::to_string(mode) +
                             "\r\nuart_frame_timeout=2\r\n";
    return test::LoadConfig(index, text);
}

// An unset variable gives an empty path, which open() refuses, so the caller ends up in its branch
// for a port it cannot look at.
std::string PortPath(uint32_t index) {
    const std::string variable = "TAVERLIN_COM" + std::to_string(index);
    const char* path = std::getenv(variable.c_str());
    return path != nullptr ? path : "";
}

// Linux keeps one entry per thread of the process in /proc/self/task, so the count includes the
// test's own thread and means something only when compared with another count. A directory that
// cannot be opened counts as 0.
size_t ThreadCount() {
    size_t count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
    return count;
}

// One configuration text and the termios flags the opened port should show for it.
struct LineRow {
    const char* what;
    std::string uart;
    speed_t speed;
    tcflag_t size;
    tcflag_t parity;  // PARENB, PARODD and CMSPAR as set
    bool two_stop_bits;
};

TEST(DeviceLinePosix, PortGetsTheConfiguredLineSettings) {
    std::string why_not;
    auto peer = test::LinePeer::Create(&why_not);
    if (!peer) GTEST_SKIP() << why_not;
    const uint32_t index = peer->DeviceIndex();
    // Read against the flags, parity 0 is none, 1 odd, 2 even and 4 space: CMSPAR with PARODD
    // clear. The last row expects CSTOPB to stay clear for stopbit=3.
    const LineRow rows[] = {
        {"9600 8N1", "baud=9600\r\ndatabit=8\r\nstopbit=1\r\nparity=0\r\n", B9600, CS8, 0, false},
        {"1200 7E2", "baud=1200\r\ndatabit=7\r\nstopbit=2\r\nparity=2\r\n", B1200, CS7, PARENB, true},
        {"921600 8O1", "baud=921600\r\ndatabit=8\r\nstopbit=1\r\nparity=1\r\n", B921600, CS8, PARENB | PARODD,
         false},
        {"stop bits 3 open with one", "baud=115200\r\ndatabit=8\r\nstopbit=3\r\nparity=4\r\n", B115200, CS8,
         PARENB | CMSPAR, false},
    };
    for (const LineRow& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(Configure(index, row.uart, 3), 1u);
        const uint32_t handle = VELA_OpenDevice(kType, index, 0);
        ASSERT_NE(handle, 0u);
        ASSERT_EQ(VELA_StartCAN(handle), 1u);
        // A second descriptor of the same terminal (the exclusive flag does
        // not stop a privileged process; others cannot look).
        const int look = open(PortPath(index).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        // GTEST_SKIP returns from the whole test, not just this row, so the handle must be closed
        // first.
        if (look < 0) {
            VELA_CloseDevice(handle);
            GTEST_SKIP() << "the port is held exclusively and this process may not look";
        }
        termios settings;
        // Line settings belong to the terminal and not to a descriptor, so this one reads back
        // what the library set through its own.
        ASSERT_EQ(tcgetattr(look, &settings), 0);
        close(look);
        EXPECT_EQ(cfgetospeed(&settings), row.speed);
        // A pseudo-terminal forces 8 bits and clears PARENB, but keeps the
        // bits that choose odd, mark and space parity.
        const tcflag_t size = settings.c_cflag & CSIZE;
        const tcflag_t parity = settings.c_cflag & (PARENB | PARODD | CMSPAR);
        // CS8 passes for any row, since the 7E2 row may read back as CS7 or as the forced CS8.
        EXPECT_TRUE(size == row.size || size == CS8) << size;
        EXPECT_EQ(parity & (PARODD | CMSPAR), row.parity & (PARODD | CMSPAR));
        // PARENB may match the row or be cleared, so this fails only when it is set for a row
        // without parity. For 8O1 the proof of odd parity is PARODD in the check above.
        EXPECT_TRUE((parity & PARENB) == (row.parity & PARENB) || (parity & PARENB) == 0) << parity;
        EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, row.two_stop_bits);
        EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u) << "not raw";
        EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL), 0u) << "bytes would be translated";
        EXPECT_EQ(VELA_CloseDevice(handle), 1u);
    }
}

TEST(DeviceLinePosix, StartResetCyclesLeaveOneWorker) {
    std::string why_not;
    auto peer = test::LinePeer::Create(&why_not);
    if (!peer) GTEST_SKIP() << why_not;
    const uint32_t index = peer->DeviceIndex();
    ASSERT_EQ(Configure(index, "baud=115200\r\n", 3), 1u);
    const uint32_t handle = VELA_OpenDevice(kType, index, 0);
    ASSERT_NE(handle, 0u);
    // One cycle first: a sanitizer runtime adds a thread of its own when the
    // process creates its first one.
    ASSERT_EQ(VELA_StartCAN(handle), 1u);
    ASSERT_EQ(VELA_ResetCAN(handle), 1u);
    // The baseline is an open device that has been reset, so it counts no worker.
    const size_t before = ThreadCount();
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_EQ(VELA_StartCAN(handle), 1u);
        // Starting a started device must succeed without adding a thread; an extra worker that
        // outlived the reset would show in the count after the loop.
        ASSERT_EQ(VELA_StartCAN(handle), 1u);
        ASSERT_EQ(VELA_ResetCAN(handle), 1u);
    }
    EXPECT_EQ(ThreadCount(), before) << "a reset left a worker behind";
    ASSERT_EQ(VELA_StartCAN(handle), 1u);
    EXPECT_EQ(ThreadCount(), before + 1);
    // The one worker still delivers.
    ASSERT_TRUE(peer->Write(Hex("01 00 00 00 07 55 00 00 00 00 00 00 00")));
    TAVERLIN_ReceiveRecord record{};
    EXPECT_EQ(VELA_Receive(handle, &record, 1, 3000), 1u);
    EXPECT_EQ(VELA_CloseDevice(handle), 1u);
    EXPECT_EQ(ThreadCount(), before);
}

// Closing the peer's descriptors makes the library's reads fail while its worker runs. The worker
// has to survive that, a receive has to time out empty, and the close has to end the worker within
// 500 ms.
TEST(DeviceLinePosix, HangUpWhileStartedKeepsTheWorkerAndCloseIsQuick) {
    std::string why_not;
    auto peer = test::LinePeer::Create(&why_not);
    if (!peer) GTEST_SKIP() << why_not;
    const uint32_t index = peer->DeviceIndex();
    ASSERT_EQ(Configure(index, "baud=115200\r\n", 3), 1u);
    const uint32_t handle = VELA_OpenDevice(kType, index, 0);
    ASSERT_EQ(VELA_StartCAN(handle), 1u);
    // Taken with the worker running, so one thread fewer after the close shows that it ended.
    const size_t started = ThreadCount();
    peer->HangUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ThreadCount(), started) << "the worker ended on failed reads";
    TAVERLIN_ReceiveRecord record{};
    EXPECT_EQ(VELA_Receive(handle, &record, 1, 50), 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VELA_CloseDevice(handle), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(ThreadCount(), started - 1);
}

#if defined(TAVERLIN_HAVE_LIBMODBUS)

// Two pseudo-terminals joined back to back by a thread, so that the library
// and libmodbus each open a terminal of their own.
class LinkedTerminals {
public:
    // Raw mode keeps the terminals from echoing or translating the binary traffic. The relay
    // starts last because it uses both masters and the stop pipe. After a false return the
    // destructor still closes whatever was opened.
    bool Open() {
        for (Terminal& end : ends_) {
            if (openpty(&end.master, &end.slave, nullptr, nullptr, nullptr) != 0) return false;
            termios raw;
            tcgetattr(end.slave, &raw);
            cfmakeraw(&raw);
            tcsetattr(end.slave, TCSANOW, &raw);
            // ttyname returns a static buffer that the next call may overwrite, so the name is
            // copied at once.
            end.path = ttyname(end.slave);
        }
        if (pipe(stop_) != 0) return false;
        relay_ = std::thread([this] { Relay(); });
        return true;
    }

    // The byte in the pipe wakes the relay from its endless poll. Descriptors are closed only
    // after the join, since the relay still reads and writes them until then.
    ~LinkedTerminals() {
        if (relay_.joinable()) {
            const char byte = 0;
            (void)!write(stop_[1], &byte, 1);
            relay_.join();
        }
        for (Terminal& end : ends_) {
            if (end.master >= 0) close(end.master);
            if (end.slave >= 0) close(end.slave);
        }
        for (int fd : stop_) {
            if (fd >= 0) close(fd);
        }
    }

    const std::string& path(int end) const { return ends_[end].path; }

private:
    struct Terminal {
        int master = -1;
        // Held open for the object's lifetime, so the master sees no hang-up when a client closes
        // its own descriptor.
        int slave = -1;
        std::string path;
    };

    // Copies what arrives at one master to the other (end 0 to 1 and 1 to 0) until anything shows
    // on the stop pipe, which is checked before any copying.
    void Relay() {
        pollfd watch[3] = {{ends_[0].master, POLLIN, 0}, {ends_[1].master, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        for (;;) {
            if (poll(watch, 3, -1) < 0) return;
            if (watch[2].revents != 0) return;
            for (int from = 0; from < 2; ++from) {
                if ((watch[from].revents & POLLIN) == 0) continue;
                uint8_t chunk[4096];
                const ssize_t n = read(ends_[from].master, chunk, sizeof chunk);
                if (n > 0) (void)!write(ends_[1 - from].master, chunk, static_cast<size_t>(n));
            }
        }
    }

    Terminal ends_[2];
    // -1 marks a descriptor not yet opened, which the destructor skips.
    int stop_[2] = {-1, -1};
    std::thread relay_;
};

// The application writes two holding registers of server 5 with a request
// split into segment frames; libmodbus checks its framing and CRC, carries
// it out and answers, and the answer comes back as a frame.
TEST(DeviceLinePosix, LibmodbusServerAnswersASegmentedRequest) {
    LinkedTerminals line;
    ASSERT_TRUE(line.Open());
    // Below 16 to 31, the indexes LinePeer::Create hands out, so the variable set here replaces no
    // peer's port.
    constexpr uint32_t kIndex = 15;
    setenv("TAVERLIN_COM15", line.path(0).c_str(), 1);

    modbus_t* server = modbus_new_rtu(line.path(1).c_str(), 115200, 'N', 8, 1);
    ASSERT_NE(server, nullptr);
    modbus_set_slave(server, 5);
    ASSERT_EQ(modbus_connect(server), 0);
    // Eight holding registers, addresses 0 to 7, so the write to 1 and 2 is in range.
    modbus_mapping_t* registers = modbus_mapping_new(0, 0, 8, 0);
    ASSERT_NE(registers, nullptr);
    // Bounds the wait for a request to 5 seconds, so the join below returns even if nothing
    // arrives.
    modbus_set_indication_timeout(server, 5, 0);
    std::atomic<int> served{-1};
    std::thread serve([&] {
        uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        const int length = modbus_receive(server, query);
        // Only a reply that was sent makes this positive; a failed receive stores its own result
        // instead.
        served = length > 0 ? modbus_reply(server, query, length, registers) : length;
    });

    ASSERT_EQ(Configure(kIndex, "baud=115200\r\n", 4), 1u);
    const uint32_t handle = VELA_OpenDevice(kType, kIndex, 0);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(VELA_StartCAN(handle), 1u);
    // 10 00 01 00 02 04 00 0A 01 02: write 2 registers from 1 with 000A 0102.
    const TAVERLIN_TransmitRecord request[] = {
        test::ClassicRecord(0x05, 8, Hex("81 10 00 01 00 02 04 00")),
        test::ClassicRecord(0x05, 4, Hex("C2 0A 01 02")),
    };
    // The ten payload bytes are split 7 and 3 behind the headers 81 and C2, so the value 000A
    // straddles the frames: 00 ends the first and 0A opens the second.
    EXPECT_EQ(VELA_Transmit(handle, request, 2), 2u);
    // The server thread writes the registers, so they are read only after it has ended.
    serve.join();
    EXPECT_GT(served.load(), 0) << "libmodbus did not accept the request";
    EXPECT_EQ(registers->tab_registers[1], 0x000A);
    EXPECT_EQ(registers->tab_registers[2], 0x0102);

    TAVERLIN_ReceiveRecord answer{};
    ASSERT_EQ(VELA_Receive(handle, &answer, 1, 3000), 1u);
    // The server's address 05 comes back as the frame's id, the CRC is gone, and a 00 header
    // precedes function 10, start 0001 and count 0002.
    EXPECT_EQ(answer.frame, test::Frame(0x05, Hex("00 10 00 01 00 02")));
    VELA_CloseDevice(handle);
    modbus_mapping_free(registers);
    modbus_close(server);
    modbus_free(server);
}

#endif

}  // namespace
}  // namespace taverlin
