// The library under pressure from outside: a descriptor limit that is almost
// reached, an address-space limit below what a configuration load needs, a
// process that ends while a receiver is blocked. Each runs in a child
// process, so the limits and the exit never touch the test program itself.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/line_peer.h"
#include "support/numbered_stream.h"
#include "taverlin.h"

namespace taverlin {
namespace {

size_t OpenDescriptors() {
    size_t count = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) ++count;
    }
    return count;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// A forked child of a ThreadSanitizer build takes about a second to exit;
// the hundred runs belong to the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr int kExitRuns = 10;
#else
constexpr int kExitRuns = 100;
#endif

TEST(ResourcePressure, AFreshlyLoadedLibraryHoldsNoDescriptorsUntilADeviceIsOpened) {
    std::string why_not;
    auto peer = test::LinePeer::Create(&why_not);
    if (!peer) GTEST_SKIP() << why_not;
    const size_t before = OpenDescriptors();
    void* library = dlopen(TAVERLIN_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using SetReference = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, const TAVERLIN_ReferenceData*);
    using GetReceiveNum = uint32_t (*)(uint32_t, uint8_t);
    using Receive = uint32_t (*)(uint32_t, TAVERLIN_ReceiveRecord*, uint32_t, int32_t);
    using OpenDevice = uint32_t (*)(uint32_t, uint32_t, uint32_t);
    using CloseDevice = uint32_t (*)(uint32_t);
    const auto set_reference = reinterpret_cast<SetReference>(dlsym(library, "VELA_SetReference"));
    const auto receive_num = reinterpret_cast<GetReceiveNum>(dlsym(library, "VELA_GetReceiveNum"));
    const auto receive = reinterpret_cast<Receive>(dlsym(library, "VELA_Receive"));
    const auto open_device = reinterpret_cast<OpenDevice>(dlsym(library, "VELA_OpenDevice"));
    const auto close_device = reinterpret_cast<CloseDevice>(dlsym(library, "VELA_CloseDevice"));
    ASSERT_TRUE(set_reference && receive_num && receive && open_device && close_device);

    const uint32_t index = peer->DeviceIndex();
    const uint32_t handle = (test::kDeviceType << 16) | (index << 8);
    const std::string text = test::LineConfig(3, 0, 2);
    const TAVERLIN_ReferenceData reference{static_cast<uint32_t>(text.size()), text.data()};
    EXPECT_EQ(set_reference(test::kDeviceType, index, 0, TAVERLIN_REFERENCE_TEXT, &reference), 1u);
    EXPECT_EQ(receive_num(handle, 0), 0u);
    TAVERLIN_ReceiveRecord record;
    EXPECT_EQ(receive(handle, &record, 1, 0), 0u);
    EXPECT_EQ(OpenDescriptors(), before) << "the device table took descriptors";

    ASSERT_EQ(open_device(test::kDeviceType, index, 0), handle);
    EXPECT_GT(OpenDescriptors(), before);
    EXPECT_EQ(close_device(handle), 1u);
    EXPECT_EQ(OpenDescriptors(), before) << "the close left descriptors behind";
    dlclose(library);
}

// Fills every free descriptor number below a limit that leaves `spare` free.
class DescriptorSqueeze {
public:
    explicit DescriptorSqueeze(int spare) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (int fd = 0; fd < 4096; ++fd) {
            if (fcntl(fd, F_GETFD) != -1) highest = fd;
        }
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest + 1 + spare);
        setrlimit(RLIMIT_NOFILE, &lowered);
        // Close the gaps below the highest descriptor, so exactly `spare`
        // numbers stay free.
        for (int fd = 0; fd <= highest; ++fd) {
            if (fcntl(fd, F_GETFD) == -1) fillers_.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        }
    }
    ~DescriptorSqueeze() { Release(); }

    void Release() {
        for (int fd : fillers_) {
            if (fd >= 0) close(fd);
        }
        fillers_.clear();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> fillers_;
};

// Exit codes of the child, so a failure says which step failed.
enum Step : int { kPassed = 0, kNoLine = 1, kOpenedAtLimit, kStartedAtLimit, kLeaked, kNoOpen, kNoStart, kNoFrame };

// A child's line, with the device's configuration loaded.
struct ChildLine {
    std::unique_ptr<test::LinePeer> peer;
    uint32_t index = 0;
    uint32_t handle = 0;

    bool Make() {
        std::string why_not;
        peer = test::LinePeer::Create(&why_not);
        if (!peer) return false;
        index = peer->DeviceIndex();
        handle = (test::kDeviceType << 16) | (index << 8);
        return test::LoadConfig(index, test::LineConfig(3, 0, 2)) == 1;
    }
};

int OpenAndStartAtTheDescriptorLimit() {
    ChildLine line;
    if (!line.Make()) return kNoLine;
    const uint32_t index = line.index;
    const uint32_t handle = line.handle;
    const auto& peer = line.peer;
    const size_t before = OpenDescriptors();
    {
        DescriptorSqueeze squeeze(2);
        if (VELA_OpenDevice(test::kDeviceType, index, 0) != 0) return kOpenedAtLimit;
        if (VELA_StartCAN(handle) != 0) return kStartedAtLimit;
    }
    if (OpenDescriptors() != before) return kLeaked;
    if (VELA_OpenDevice(test::kDeviceType, index, 0) != handle) return kNoOpen;
    if (VELA_StartCAN(handle) != 1) return kNoStart;
    peer->Write(test::NumberedBurst(7, 1));
    ReceiveRecord record{};
    uint32_t n = 0;
    if (VELA_Receive(handle, &record, 1, 3000) != 1 || !test::NumberOf(record.frame, n) || n != 7) return kNoFrame;
    VELA_CloseDevice(handle);
    return OpenDescriptors() == before ? kPassed : kLeaked;
}

TEST(ResourcePressure, OpenAndStartFailCleanlyAtTheDescriptorLimitAndWorkOnceItIsRaised) {
    // The sanitizers' own checks open descriptors (a pipe to probe memory)
    // and misreport when none are left.
    if (kSanitized) GTEST_SKIP() << "a sanitizer needs descriptors of its own";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(OpenAndStartAtTheDescriptorLimit()), ::testing::ExitedWithCode(kPassed), "");
}

// A start whose worker thread the system refuses (a limit on the threads of
// the user) fails, and the close afterwards leaves no descriptor behind.
int StartWithoutAThread() {
    ChildLine line;
    if (!line.Make()) return kNoLine;
    const uint32_t index = line.index;
    const uint32_t handle = line.handle;
    // The limit binds no root process: run as nobody, on a line nobody may use.
    if (geteuid() == 0) {
        const char* device = std::getenv(("TAVERLIN_COM" + std::to_string(index)).c_str());
        if (device == nullptr || chmod(device, 0666) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return kNoLine;
    }
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) return kNoLine;
    const size_t before = OpenDescriptors();
    if (VELA_OpenDevice(test::kDeviceType, index, 0) != handle) return kNoOpen;
    if (VELA_StartCAN(handle) != 0) return kStartedAtLimit;
    VELA_CloseDevice(handle);
    return OpenDescriptors() == before ? kPassed : kLeaked;
}

TEST(ResourcePressure, AStartWithoutAThreadFailsAndTheCloseLeavesNothing) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer starts threads of its own";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(StartWithoutAThread()), ::testing::ExitedWithCode(kPassed), "");
}

int LoadBeyondTheAddressSpace() {
    // Equals signs: once the text that needed some 60 bytes per byte to parse.
    std::string huge = "[FORWARD]\r\nmode=";
    huge.append(size_t{64} << 20, '=');
    const std::string small = test::LineConfig(3, 0, 2);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    if (pages <= 0) return 1;
    // Room for the small load, far too little for a wide copy of the text.
    rlimit lowered{};
    lowered.rlim_cur = lowered.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{32} << 20);
    if (setrlimit(RLIMIT_AS, &lowered) != 0) return 2;
    if (test::LoadConfig(30, huge) != 0) return 3;
    if (test::LoadConfig(30, small) != 1) return 4;
    return 0;
}

TEST(ResourcePressure, AConfigurationLoadBeyondTheAddressSpaceReturnsZeroAndTheProcessGoesOn) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(LoadBeyondTheAddressSpace()), ::testing::ExitedWithCode(0), "");
}

// A receiver blocked without limit while the process exits: the library's
// teardown must not wake it onto freed queues. exit() runs the leak check of
// a sanitizer build, which then fails the run.
void ExitWithABlockedReceiver(uint32_t handle) {
    std::thread([handle] {
        ReceiveRecord record;
        VELA_Receive(handle, &record, 1, -1);
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::exit(0);
}

TEST(ResourcePressure, ExitWhileAReceiverWaitsWithoutLimitIsClean) {
    std::string why_not;
    auto peer = test::LinePeer::Create(&why_not);
    if (!peer) GTEST_SKIP() << why_not;
    GTEST_FLAG_SET(death_test_style, "fast");
    for (int run = 0; run < kExitRuns; ++run) {
        EXPECT_EXIT(ExitWithABlockedReceiver(test::StartNumbered(*peer)), ::testing::ExitedWithCode(0), "")
            << "run " << run;
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace taverlin
