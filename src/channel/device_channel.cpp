#include "channel/device_channel.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "api/device_handle.h"
#include "channel/character_time.h"
#include "channel/frame_gap.h"
#include "channel/read_wait.h"
#include "config/ansi_to_wide.h"
#include "platform/clock.h"
#include "transmit/transmit_loop.h"

namespace taverlin {

namespace {

constexpr uint32_t kDeviceType = 44;
constexpr uint32_t kReferenceFile = 1;
constexpr uint32_t kReferenceText = 2;
// The longest a close waits for the rest of the frame gap.
constexpr uint32_t kReleaseWaitLimitMs = 1000;

template <typename Record>
void QueueAll(ReceiveQueue<Record>& queue, const std::vector<Record>& records) {
    queue.Append(records.data(), records.size());
}

// A plain sleep of whole milliseconds, never shorter than `us`.
void SleepAtLeast(uint32_t us) { platform::SleepMs(us / 1000 + (us % 1000 != 0 ? 1 : 0)); }

int64_t CounterNow() {
    int64_t now = 0;
    platform::ReadCounter(now);
    return now;
}

// The serial port and the counter, as the pacer writes.
class PortLine : public PacedLine {
public:
    explicit PortLine(SerialPort& port) : port_(port) {}
    int64_t Now() override { return CounterNow(); }
    bool Write(const uint8_t* bytes, uint32_t length, uint32_t& written, int64_t& handed_on) override {
        return port_.Write(bytes, length, written, handed_on);
    }

private:
    SerialPort& port_;
};

}  // namespace

// The transmit loop's view of the channel: the transmit turn for each
// record, one configuration snapshot per record, and that snapshot's gap for
// the record's write.
class DeviceChannel::PacedSink : public TransmitSink {
public:
    explicit PacedSink(DeviceChannel& channel) : channel_(channel) {}

    void BeginRecord() override { channel_.turn_.Take(); }
    void EndRecord() override { channel_.turn_.Give(); }

    ConverterConfig Settings() override {
        settings_ = channel_.Settings();
        return settings_;
    }

    bool WriteFrame(const uint8_t* bytes, size_t length) override {
        return channel_.WritePaced(bytes, length, settings_);
    }

private:
    DeviceChannel& channel_;
    ConverterConfig settings_;
};

// A lifecycle call: one at a time per device, and the write path to itself
// once the transmitter that holds it now has written its record. A
// transmitter that is only pausing is woken and lets the call go first.
class DeviceChannel::LifecycleHold {
public:
    explicit LifecycleHold(DeviceChannel& channel) : channel_(channel), lifecycle_(channel.lifecycle_lock_) {
        const std::shared_ptr<ChannelResources> interrupt = channel_.Resources();
        channel_.turn_.TakeFirst(interrupt ? &interrupt->pause_interrupt : nullptr);
        // The path is ours: the call's own pauses (a close waiting out the
        // gap) must not end at once.
        if (interrupt) interrupt->pause_interrupt.Reset();
    }
    ~LifecycleHold() { channel_.turn_.Give(); }
    LifecycleHold(const LifecycleHold&) = delete;
    LifecycleHold& operator=(const LifecycleHold&) = delete;

private:
    DeviceChannel& channel_;
    platform::LockGuard lifecycle_;
};

DeviceChannel::DeviceChannel(const ReceiveClock& clock) : pacer_(platform::CounterFrequency()), clock_(clock) {}

DeviceChannel::~DeviceChannel() {
    // The worker goes first: it reads the port and fills the queues.
    worker_.Shutdown();
    ReleaseResources();
    port_.Close();
}

ConverterConfig DeviceChannel::Settings() const {
    platform::LockGuard guard(config_lock_);
    return config_;
}

std::shared_ptr<ChannelResources> DeviceChannel::Resources() const {
    std::lock_guard<std::mutex> guard(resources_lock_);
    return resources_;
}

bool DeviceChannel::EnsureResources() {
    if (Resources()) return true;
    std::shared_ptr<ChannelResources> made = ChannelResources::Create();
    if (!made) return false;
    {
        std::lock_guard<std::mutex> guard(resources_lock_);
        resources_ = std::move(made);
    }
    resources_made_.notify_all();
    return true;
}

void DeviceChannel::ReleaseResources() {
    std::shared_ptr<ChannelResources> released;
    {
        std::lock_guard<std::mutex> guard(resources_lock_);
        released = std::move(resources_);
    }
    if (!released) return;
    // A receiver that waits without limit would otherwise never return; it
    // keeps the queues alive until it has left them.
    released->can_queue.Close();
    released->fd_queue.Close();
}

uint32_t DeviceChannel::OpenDevice(uint32_t device_index) {
    LifecycleHold hold(*this);
    if (port_.IsOpen()) return handle_.load();
    const bool was_open = handle_.load() != 0;
    if (!EnsureResources()) return 0;
    if (port_.Open(MakePortName(device_index), false, 115200, 8, platform::kParityNone, platform::kStopBitsOne)) {
        handle_.store(MakeDeviceHandle(kDeviceType, device_index, HandleChannel(handle_.load())));
        port_.Close();
    } else if (!was_open) {
        ReleaseResources();
    }
    return handle_.load();
}

uint32_t DeviceChannel::InitCAN(uint8_t channel) {
    platform::LockGuard guard(lifecycle_lock_);
    const uint32_t handle = (handle_.load() & ~0xFFu) | channel;
    handle_.store(handle);
    return handle;
}

uint32_t DeviceChannel::StartCAN() {
    LifecycleHold hold(*this);
    const bool had_resources = Resources() != nullptr;
    if (!EnsureResources()) return 0;
    uint32_t started = 0;
    try {
        started = StartLocked();
    } catch (const std::bad_alloc&) {
        port_.Close();
    }
    // A failed start leaves the device as it was: closed devices hold nothing.
    if (started == 0 && !had_resources) ReleaseResources();
    return started;
}

uint32_t DeviceChannel::StartLocked() {
    const ConverterConfig config = Settings();
    if (port_.IsOpen()) LetLineSettle(config);
    // A worker of an earlier start that outlived its stop still decodes and
    // queues: it must be gone before the queues are emptied for this start.
    if (!worker_.AwaitLingering(CSafeThread::kLingerLimitMs)) return 0;
    const uint8_t stop_bits = config.uart.stopbit == 2 ? platform::kStopBitsTwo : platform::kStopBitsOne;
    if (!port_.Open(MakePortName(HandleDeviceIndex(handle_.load())), true, config.uart.baud,
                    static_cast<uint8_t>(config.uart.databit), static_cast<uint8_t>(config.uart.parity),
                    stop_bits)) {
        // Open closed the port the running worker read: the device is
        // stopped, not left with a worker on a closed port.
        if (worker_.state() != CSafeThread::kNoThread) worker_.Stop();
        return 0;
    }
    // Open emptied the driver's buffers: the line has been quiet since.
    quiet_since_us_.store(clock_.Now(), std::memory_order_relaxed);
    pacer_.Restart();
    counters_.Reset();
    EmptyQueues();
    if (!worker_.Start()) {
        port_.Close();
        return 0;
    }
    return 1;
}

void DeviceChannel::AbandonWorker() { worker_.Abandon(); }

void DeviceChannel::EndWaits() {
    {
        std::lock_guard<std::mutex> guard(resources_lock_);
        ends_.fetch_add(1);
    }
    resources_made_.notify_all();
}

void DeviceChannel::StopReception() {
    if (worker_.state() != CSafeThread::kNoThread) worker_.Stop();
    EmptyQueues();
    // A message begun before the close or reset is not finished after it.
    can_segments_.Release();
    fd_segments_.Release();
    if (const std::shared_ptr<ChannelResources> resources = Resources()) {
        resources->can_queue.ReleaseWaiters();
        resources->fd_queue.ReleaseWaiters();
    }
    if (port_.IsOpen()) {
        LetLineSettle(Settings());
        port_.Close();
    }
}

void DeviceChannel::LetLineSettle(const ConverterConfig& config) {
    // The caller holds the write path. A frame reported as sent is not
    // discarded by the purge that follows.
    if (port_.WaitUntilSent() == platform::SendWait::kSent) pacer_.Drained(CounterNow());
    // The next opener of the port may write at once; until the gap has
    // passed, its first frame would merge with this one at the converter.
    uint32_t pause_us = pacer_.PauseBeforeWrite(CounterNow(), UartFrameGapMs(config));
    if (pause_us > kReleaseWaitLimitMs * 1000) pause_us = kReleaseWaitLimitMs * 1000;
    if (pause_us == 0) return;
    const std::shared_ptr<ChannelResources> resources = Resources();
    if (!resources || !resources->pause.Pause(pause_us, resources->pause_interrupt)) SleepAtLeast(pause_us);
}

uint32_t DeviceChannel::ResetCAN() {
    LifecycleHold hold(*this);
    EndWaits();
    StopReception();
    // A device that was started without being opened keeps nothing.
    if (handle_.load() == 0) ReleaseResources();
    return 1;
}

uint32_t DeviceChannel::CloseDevice() {
    LifecycleHold hold(*this);
    EndWaits();
    StopReception();
    handle_.store(0);
    ReleaseResources();
    return 1;
}

uint32_t DeviceChannel::SetReference(uint32_t reference_type, const ReferenceData* reference) {
    if (reference == nullptr || (reference_type != kReferenceFile && reference_type != kReferenceText)) return 0;
    // A length without bytes would be read from address 0.
    if (reference->bytes == nullptr && reference->length != 0) return 0;
    platform::LockGuard guard(lifecycle_lock_);
    const std::u16string text = AnsiToWide(reference->bytes, reference->length);
    // Load into a copy and publish it whole, so the worker and the transmit
    // path never see a configuration half-way through a load. A partial load
    // keeps what it read, as loading in place would.
    ConverterConfig next = Settings();
    const int loaded = reference_type == kReferenceFile ? next.LoadFromFile(text) : next.LoadFromText(text);
    {
        platform::LockGuard config_guard(config_lock_);
        config_ = next;
    }
    return loaded != 0 ? 1 : 0;
}

bool DeviceChannel::WritePaced(const uint8_t* bytes, size_t length, const ConverterConfig& settings) {
    const uint32_t gap_ms = settings.forward.uart_frame_timeout;
    for (;;) {
        const uint32_t pause_us = pacer_.PauseBeforeWrite(CounterNow(), gap_ms);
        if (pause_us == 0) break;
        // Resources exist while the port is open; without them the write
        // below fails at once, so there is nothing to pace.
        const std::shared_ptr<ChannelResources> resources = Resources();
        if (!resources) break;
        if (!turn_.FirstWaiting() && resources->pause.Pause(pause_us, resources->pause_interrupt)) break;
        if (!turn_.FirstWaiting()) {
            // The wait itself failed: keep the gap the plain way.
            SleepAtLeast(pause_us);
            break;
        }
        // A lifecycle call waits for the write path: let it go first, then
        // pace anew (a start clears the pacing, a close the port).
        turn_.Give();
        turn_.Take();
    }
    uint32_t written = 0;
    PortLine line(port_);
    const bool ok = length <= UINT32_MAX &&
                    pacer_.Write(line, bytes, static_cast<uint32_t>(length), written, settings.uart.baud,
                                 LineCharacterBits(settings.uart)) &&
                    written == length;
    counters_.Written(written);
    if (!ok && port_.IsOpen()) counters_.WriteTimedOut();
    return ok;
}

uint32_t DeviceChannel::TransmitBatch(uint8_t channel, const TransmitRecord* records, uint32_t count) {
    if (channel != 0 || count == 0 || records == nullptr) return 0;
    PacedSink sink(*this);
    return TransmitRecords(records, count, can_segments_, sink);
}

uint32_t DeviceChannel::TransmitFdBatch(uint8_t channel, const FdTransmitRecord* records, uint32_t count) {
    if (channel != 0 || count == 0 || records == nullptr) return 0;
    PacedSink sink(*this);
    return TransmitRecords(records, count, fd_segments_, sink);
}

std::shared_ptr<ChannelResources> DeviceChannel::AwaitResources(uint32_t& wait_ms, uint64_t ends) const {
    // A device that is not open has no queue yet: wait, as a receiver on an
    // empty queue would, for it to be opened, or for a close or reset to end
    // the wait.
    std::unique_lock<std::mutex> lock(resources_lock_);
    const auto made = [&] { return resources_ != nullptr || ends_.load() != ends; };
    if (wait_ms == platform::kWaitForever) {
        resources_made_.wait(lock, made);
        return ends_.load() == ends ? resources_ : nullptr;
    }
    const auto began = std::chrono::steady_clock::now();
    if (!resources_made_.wait_for(lock, std::chrono::milliseconds(wait_ms), made) || ends_.load() != ends) {
        return nullptr;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    wait_ms = waited.count() < wait_ms ? wait_ms - static_cast<uint32_t>(waited.count()) : 0;
    return resources_;
}

template <typename Record>
uint32_t DeviceChannel::TakeReceived(ReceiveQueue<Record> ChannelResources::*queue, Record* records, uint32_t count,
                                     uint32_t wait_ms) {
    // A close or reset from now on ends this wait, wherever it has got to.
    const uint64_t ends = ends_.load();
    const std::shared_ptr<ChannelResources> resources = AwaitResources(wait_ms, ends);
    if (!resources) return 0;
    return ((*resources).*queue).Take(records, count, wait_ms, [&] { return ends_.load() != ends; });
}

uint32_t DeviceChannel::Receive(uint8_t channel, ReceiveRecord* records, uint32_t count, uint32_t wait_ms) {
    if (channel != 0 || records == nullptr) return 0;
    return TakeReceived(&ChannelResources::can_queue, records, count, wait_ms);
}

uint32_t DeviceChannel::ReceiveFD(uint8_t channel, FdReceiveRecord* records, uint32_t count, uint32_t wait_ms) {
    if (channel != 0 || records == nullptr) return 0;
    return TakeReceived(&ChannelResources::fd_queue, records, count, wait_ms);
}

uint32_t DeviceChannel::GetReceiveNum(uint8_t channel, uint8_t frame_type) {
    if (channel != 0) return 0;
    const std::shared_ptr<ChannelResources> resources = Resources();
    if (!resources) return 0;
    return frame_type == 0 ? resources->can_queue.Count() : resources->fd_queue.Count();
}

uint32_t DeviceChannel::ReadCounters(uint8_t channel, ChannelCountersRecord* counters) const {
    if (channel != 0 || counters == nullptr) return 0;
    *counters = counters_.Snapshot();
    return 1;
}

uint32_t DeviceChannel::ClearBuffer(uint8_t channel) {
    if (channel != 0) return 0;
    EmptyQueues();
    return 1;
}

void DeviceChannel::EmptyQueues() {
    if (const std::shared_ptr<ChannelResources> resources = Resources()) {
        resources->can_queue.Clear();
        resources->fd_queue.Clear();
    }
}

void DeviceChannel::DispatchReceived(ChannelResources& resources, const uint8_t* bytes, uint32_t count,
                                     LinePause pause) {
    // The settings as they stand now that the bytes are here: a load while
    // the worker waited applies to them.
    const ConverterConfig settings = Settings();
    if (count > 0) {
        assembler_.Arrived(bytes, count, settings, clock_, decoded_);
    } else {
        assembler_.Paused(pause, settings, clock_, decoded_);
    }
    // Counted before they are queued: a program that has received a record
    // finds it counted.
    counters_.Decoded(assembler_.counts());
    QueueAll(resources.can_queue, decoded_.classic);
    QueueAll(resources.fd_queue, decoded_.fd);
}

bool DeviceChannel::ReceiveOnce(ChannelResources& resources, uint8_t* buffer) {
    const ConverterConfig settings = Settings();
    assembler_.UseSettings(settings);
    ReadWait wait = ReadWaitFor(assembler_.Wanted(), settings);
    // A start while the worker runs sets it anew for the worker's next read.
    const uint64_t quiet_since = quiet_since_us_.exchange(kNotQuiet, std::memory_order_relaxed);
    if (quiet_since != kNotQuiet && wait.limit_us != platform::kReadWithoutLimit) {
        // The first read after the start: the line's quiet began when the
        // port was opened, not when this thread got to read it.
        const uint64_t quiet_us = clock_.Now() - quiet_since;
        wait.limit_us = quiet_us >= wait.limit_us ? 0 : wait.limit_us - static_cast<uint32_t>(quiet_us);
    }
    uint32_t got = 0;
    if (!port_.ReadArrived(buffer, got, wait.limit_us, &resources.stop)) return false;
    counters_.Read(got);
    DispatchReceived(resources, buffer, got, wait.pause);
    return true;
}

uint32_t DeviceChannel::ReceiveLoop(ChannelResources& resources) {
    std::vector<uint8_t> buffer;
    assembler_ = ReceiveAssembler();
    while (!resources.stop.IsSet()) {
        try {
            // Out of memory costs the read being decoded, never a record
            // already queued, and the loop goes on.
            if (buffer.empty()) buffer.resize(SerialPort::kReadLength);
            if (port_.IsOpen() && ReceiveOnce(resources, buffer.data())) continue;
        } catch (const std::bad_alloc&) {
        }
        // A read that fails on the started port (not its stop) is a line
        // that hung up or a device that went away.
        if (port_.IsOpen() && !resources.stop.IsSet()) counters_.LineLost();
        assembler_.BreakOff();
        quiet_since_us_.store(kNotQuiet, std::memory_order_relaxed);
        platform::SleepMs(1);
    }
    return 0;
}

}  // namespace taverlin
