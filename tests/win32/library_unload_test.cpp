// TAVERLIN.dll unloaded while devices are started, as a CAN tool does when
// it drops a driver without closing it: FreeLibrary returns at once, the
// workers keep the library mapped for as long as they run, and the process
// goes on with the library loaded again.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/line_peer.h"
#include "support/numbered_stream.h"
#include "taverlin.h"

namespace taverlin {
namespace {

template <typename Function>
Function As(FARPROC address) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

// The exports a device needs, taken from one load of the DLL.
struct Library {
    HMODULE dll = LoadLibraryW(L"TAVERLIN.dll");
    uint32_t(TAVERLIN_CALL* set_reference)(uint32_t, uint32_t, uint32_t, uint32_t, const TAVERLIN_ReferenceData*) =
        As<decltype(set_reference)>(GetProcAddress(dll, "VELA_SetReference"));
    uint32_t(TAVERLIN_CALL* open_device)(uint32_t, uint32_t, uint32_t) =
        As<decltype(open_device)>(GetProcAddress(dll, "VELA_OpenDevice"));
    uint32_t(TAVERLIN_CALL* start)(uint32_t) = As<decltype(start)>(GetProcAddress(dll, "VELA_StartCAN"));
    uint32_t(TAVERLIN_CALL* reset)(uint32_t) = As<decltype(reset)>(GetProcAddress(dll, "VELA_ResetCAN"));
    uint32_t(TAVERLIN_CALL* close_device)(uint32_t) = As<decltype(close_device)>(GetProcAddress(dll, "VELA_CloseDevice"));
    uint32_t(TAVERLIN_CALL* receive)(uint32_t, TAVERLIN_ReceiveRecord*, uint32_t, int32_t) =
        As<decltype(receive)>(GetProcAddress(dll, "VELA_Receive"));

    bool Complete() const { return dll && set_reference && open_device && start && reset && close_device && receive; }

    uint32_t Start(uint32_t index) {
        const std::string text = test::LineConfig(3, 0, 2);
        const TAVERLIN_ReferenceData reference{static_cast<uint32_t>(text.size()), text.data()};
        if (set_reference(test::kDeviceType, index, 0, TAVERLIN_REFERENCE_TEXT, &reference) != 1) return 0;
        const uint32_t handle = open_device(test::kDeviceType, index, 0);
        return handle != 0 && start(handle) == 1 ? handle : 0;
    }

    bool Receives(uint32_t handle, test::LinePeer& peer, uint32_t n) {
        peer.Write(test::NumberedBurst(n, 1));
        TAVERLIN_ReceiveRecord record{};
        uint32_t got = 0;
        return receive(handle, &record, 1, 3000) == 1 && test::NumberOf(record.frame, got) && got == n;
    }
};

TEST(LibraryUnload, FreeLibraryWithTwoDevicesStartedReturnsAtOnceAndTheProcessGoesOn) {
    std::vector<std::unique_ptr<test::LinePeer>> peers;
    for (int i = 0; i < 2; ++i) {
        std::string why_not;
        peers.push_back(test::LinePeer::Create(&why_not));
        if (!peers.back()) GTEST_SKIP() << why_not;
    }
    uint32_t handles[2] = {};
    {
        Library first;
        ASSERT_TRUE(first.Complete());
        for (int i = 0; i < 2; ++i) {
            handles[i] = first.Start(peers[i]->DeviceIndex());
            ASSERT_NE(handles[i], 0u);
            EXPECT_TRUE(first.Receives(handles[i], *peers[i], 10 + i));
        }
        const auto before = std::chrono::steady_clock::now();
        EXPECT_TRUE(FreeLibrary(first.dll));
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    }
    // The workers hold the library: loaded again, it is the same one, with
    // the devices still started.
    Library again;
    ASSERT_TRUE(again.Complete());
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(again.Receives(handles[i], *peers[i], 20 + i));
        EXPECT_EQ(again.close_device(handles[i]), 1u);
    }
    EXPECT_TRUE(FreeLibrary(again.dll));
    // With the workers gone the last reference goes and the library is unmapped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (GetModuleHandleW(L"TAVERLIN.dll") != nullptr && std::chrono::steady_clock::now() < deadline) Sleep(10);
    EXPECT_EQ(GetModuleHandleW(L"TAVERLIN.dll"), nullptr);
}

// The receive worker of this process: the one thread at the time-critical
// priority; 0 when there is none or more than one.
DWORD ReceiveWorker() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    DWORD found = 0;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
        const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr) continue;
        if (GetThreadPriority(thread) == THREAD_PRIORITY_TIME_CRITICAL) {
            found = entry.th32ThreadID;
            ++count;
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return count == 1 ? found : 0;
}

// Starts the device of `peer`, then holds its worker in the middle of a
// read, as a debugger would: `worker` can resume it and wait for its end.
void StartAndFreezeTheWorker(Library& library, test::LinePeer& peer, uint32_t& handle, HANDLE& worker) {
    ASSERT_TRUE(library.Complete());
    handle = library.Start(peer.DeviceIndex());
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(library.Receives(handle, peer, 1));
    const DWORD worker_id = ReceiveWorker();
    ASSERT_NE(worker_id, 0u);
    worker = OpenThread(SYNCHRONIZE | THREAD_SUSPEND_RESUME, FALSE, worker_id);
    ASSERT_NE(worker, nullptr);
    Sleep(50);  // back in its read
    ASSERT_NE(SuspendThread(worker), static_cast<DWORD>(-1));
}

// A worker that outlives its close (held here in the middle of a read)
// drops the last reference to the library as its last act, so the unload
// runs on that worker, under the loader lock: it may wait neither for that
// thread nor for any other.
TEST(LibraryUnload, AWorkerThatOutlivesItsCloseUnloadsTheLibraryAsItEnds) {
    std::string why_not;
    std::unique_ptr<test::LinePeer> peer = test::LinePeer::Create(&why_not);
    if (!peer) GTEST_SKIP() << why_not;
    Library first;
    uint32_t handle = 0;
    HANDLE worker = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndFreezeTheWorker(first, *peer, handle, worker));
    // The stop's grace passes and the close gives up on the frozen reader.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(first.close_device(handle), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    EXPECT_TRUE(FreeLibrary(first.dll));
    EXPECT_NE(GetModuleHandleW(L"TAVERLIN.dll"), nullptr) << "the worker holds the library";
    ResumeThread(worker);
    EXPECT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0) << "the worker hung in the unload";
    CloseHandle(worker);
    EXPECT_EQ(GetModuleHandleW(L"TAVERLIN.dll"), nullptr);

    Library again;
    ASSERT_TRUE(again.Complete());
    const uint32_t restarted = again.Start(peer->DeviceIndex());
    ASSERT_NE(restarted, 0u);
    EXPECT_TRUE(again.Receives(restarted, *peer, 2));
    EXPECT_EQ(again.close_device(restarted), 1u);
    EXPECT_TRUE(FreeLibrary(again.dll));
}

// A worker that a debugger holds in the middle of a read: the reset gives up
// on it after its limits, a start waits for it at most its own limit and
// then fails, leaving the device stopped, and once the worker has gone a
// start works again, with nothing the old worker decoded in its queues.
TEST(LibraryUnload, AStartWaitsForAFrozenWorkerOnlyForItsLimit) {
    std::string why_not;
    std::unique_ptr<test::LinePeer> peer = test::LinePeer::Create(&why_not);
    if (!peer) GTEST_SKIP() << why_not;
    Library library;
    uint32_t handle = 0;
    HANDLE worker = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndFreezeTheWorker(library, *peer, handle, worker));
    EXPECT_EQ(library.reset(handle), 1u);
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(library.start(handle), 0u) << "a start beside a worker that still runs";
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::seconds(5));
    ResumeThread(worker);
    EXPECT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
    CloseHandle(worker);
    EXPECT_EQ(library.start(handle), 1u);
    EXPECT_TRUE(library.Receives(handle, *peer, 2));
    EXPECT_EQ(library.close_device(handle), 1u);
    EXPECT_TRUE(FreeLibrary(library.dll));
}

// The child of the death test: two devices started through the DLL, then the
// process ends without closing them.
void ExitWithTwoDevicesStarted() {
    std::unique_ptr<test::LinePeer> peers[2];
    Library library;
    for (auto& peer : peers) {
        std::string why_not;
        peer = test::LinePeer::Create(&why_not);
        if (!peer || !library.Complete() || library.Start(peer->DeviceIndex()) == 0) std::exit(1);
    }
    std::exit(0);
}

TEST(LibraryUnload, ProcessExitWithTwoDevicesStartedIsImmediateAndClean) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EXIT(ExitWithTwoDevicesStarted(), ::testing::ExitedWithCode(0), "");
    // The child starts a test program, opens four ports and exits; seconds
    // would mean the exit waited for the workers.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

}  // namespace
}  // namespace taverlin
