// The serial line of the scripted test program: one script stands behind
// every port. A read waits, as a real one does, until the script has
// something for it or the worker's stop event is set.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/clock.h"
#include "platform/posix/event_native.h"
#include "platform/serial_line.h"
#include "scripted/scripted_line.h"

namespace taverlin {

namespace {

struct Step {
    bool fails = false;
    test::scripted::Bytes bytes;
};

struct Script {
    std::mutex mutex;
    std::condition_variable taken;
    std::deque<Step> steps;
    bool fail_every_read = false;
    uint32_t reads_made = 0;
    size_t write_budget = SIZE_MAX;
    test::scripted::Bytes written;
    // Readable after every change, so a waiting read looks again.
    int changed = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

Script& TheScript() {
    static Script script;
    return script;
}

void Notify(Script& script) {
    const uint64_t one = 1;
    while (write(script.changed, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Drain(int fd) {
    uint64_t count = 0;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

namespace test::scripted {

void Reset() {
    Script& script = TheScript();
    std::lock_guard<std::mutex> hold(script.mutex);
    script.steps.clear();
    script.fail_every_read = false;
    script.reads_made = 0;
    script.write_budget = SIZE_MAX;
    script.written.clear();
    script.taken.notify_all();
    Notify(script);
}

void QueueBurst(const Bytes& bytes) {
    Script& script = TheScript();
    std::lock_guard<std::mutex> hold(script.mutex);
    script.steps.push_back(Step{false, bytes});
    Notify(script);
}

void QueueReadFailures(uint32_t count) {
    Script& script = TheScript();
    std::lock_guard<std::mutex> hold(script.mutex);
    for (uint32_t i = 0; i < count; ++i) script.steps.push_back(Step{true, {}});
    Notify(script);
}

void FailEveryRead(bool on) {
    Script& script = TheScript();
    std::lock_guard<std::mutex> hold(script.mutex);
    script.fail_every_read = on;
    Notify(script);
}

bool WaitUntilTaken(uint32_t timeout_ms) {
    Script& script = TheScript();
    std::unique_lock<std::mutex> hold(script.mutex);
    return script.taken.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                 [&script] { return script.steps.empty(); });
}

uint32_t ReadsMade() {
    Script& script = TheScript();
    std::lock_guard<std::mutex> hold(script.mutex);
    return script.reads_made;
}

void LimitWrites(size_t bytes) {
    Script& script = TheScript();
    std::lock_guard<std::mutex> hold(script.mutex);
    script.write_budget = bytes;
}

Bytes Written() {
    Script& script = TheScript();
    std::lock_guard<std::mutex> hold(script.mutex);
    return script.written;
}

}  // namespace test::scripted

namespace platform {

struct SerialLine::Native {
    // Guarded by the script's mutex.
    bool open = false;
    bool burst_ended = false;  // the last read took the rest of a burst
};

SerialLine::SerialLine() : native_(std::make_unique<Native>()) {}

SerialLine::~SerialLine() { Close(); }

bool SerialLine::Open(const std::u16string& /*name: one script for all*/, bool /*overlapped*/) {
    Script& script = TheScript();
    std::lock_guard<std::mutex> hold(script.mutex);
    native_->open = true;
    return true;
}

bool SerialLine::IsOpen() const {
    Script& script = TheScript();
    std::lock_guard<std::mutex> hold(script.mutex);
    return native_->open;
}

bool SerialLine::ReadSettings(LineSettings& /*settings: left as they are*/) { return IsOpen(); }

bool SerialLine::ApplySettings(const LineSettings& /*settings*/) { return IsOpen(); }

void SerialLine::RecommendBuffers(uint32_t /*input_bytes*/, uint32_t /*output_bytes*/) {}


// Queued reads stand for bytes still to come, not for bytes in a buffer.
void SerialLine::Purge() {}

void SerialLine::Close() {
    Script& script = TheScript();
    std::lock_guard<std::mutex> hold(script.mutex);
    native_->open = false;
    Notify(script);
}

// Queued bursts are separated by silences: within the gap, a read finds a
// silence after a burst has been read whole, and when nothing is queued.
bool SerialLine::ReadArrived(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t limit_us,
                             const Event* stop) {
    const bool within_gap = limit_us != kReadWithoutLimit;
    got = 0;
    Script& script = TheScript();
    for (;;) {
        if (stop != nullptr && stop->IsSet()) return false;
        {
            std::lock_guard<std::mutex> hold(script.mutex);
            if (!native_->open) return false;
            if (script.fail_every_read) {
                ++script.reads_made;
                return false;
            }
            if (within_gap && (native_->burst_ended || script.steps.empty())) {
                native_->burst_ended = false;
                return true;
            }
            if (!script.steps.empty()) {
                ++script.reads_made;
                Step& step = script.steps.front();
                const bool fails = step.fails;
                got = static_cast<uint32_t>(std::min<size_t>(capacity, step.bytes.size()));
                std::copy_n(step.bytes.begin(), got, buffer);
                // A burst longer than the buffer is read on in the next read.
                step.bytes.erase(step.bytes.begin(), step.bytes.begin() + got);
                native_->burst_ended = !fails && step.bytes.empty();
                if (fails || step.bytes.empty()) script.steps.pop_front();
                if (script.steps.empty()) script.taken.notify_all();
                return !fails;
            }
        }
        pollfd waits[2] = {{script.changed, POLLIN, 0}, {stop != nullptr ? stop->native().fd : -1, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR) return false;
        if (waits[0].revents & POLLIN) Drain(script.changed);
    }
}

// Written bytes reach the script at once.
SendWait SerialLine::WaitUntilSent(uint32_t /*limit_ms*/) { return SendWait::kNothingQueued; }

bool SerialLine::Write(const uint8_t* bytes, uint32_t length, uint32_t& written, uint32_t /*limit_ms*/,
                       int64_t* handed_on) {
    written = 0;
    Script& script = TheScript();
    std::lock_guard<std::mutex> hold(script.mutex);
    if (!native_->open) return false;
    written = static_cast<uint32_t>(std::min<size_t>(length, script.write_budget));
    script.write_budget -= written;
    script.written.insert(script.written.end(), bytes, bytes + written);
    if (handed_on != nullptr && written > 0) ReadCounter(*handed_on);
    return written == length;
}

}  // namespace platform
}  // namespace taverlin
