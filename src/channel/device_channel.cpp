#include "channel/device_channel.h"

#include "api/device_handle.h"
#include "channel/frame_gap.h"
#include "config/ansi_to_wide.h"
#include "platform/clock.h"
#include "receive/chunk_decoder.h"
#include "receive/record_stream.h"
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
    for (const Record& record : records) queue.Append(record);
}

int64_t CounterNow() {
    int64_t now = 0;
    platform::ReadCounter(now);
    return now;
}

}  // namespace

// The transmit loop's view of the channel: one configuration snapshot per
// record, and that snapshot's gap for the record's write.
class DeviceChannel::PacedSink : public TransmitSink {
public:
    explicit PacedSink(DeviceChannel& channel) : channel_(channel) {}

    ConverterConfig Settings() override {
        settings_ = channel_.Settings();
        return settings_;
    }

    bool WriteFrame(const uint8_t* bytes, size_t length) override {
        return channel_.WritePaced(bytes, length, settings_.forward.uart_frame_timeout);
    }

private:
    DeviceChannel& channel_;
    ConverterConfig settings_;
};

DeviceChannel::DeviceChannel() : pacer_(platform::CounterFrequency()) {}

DeviceChannel::~DeviceChannel() {
    // The worker goes first: it reads the port and fills the queues.
    worker_.Shutdown();
    EmptyQueues();
    can_queue_.ReleaseWaiters();
    fd_queue_.ReleaseWaiters();
    port_.Close();
}

ConverterConfig DeviceChannel::Settings() const {
    platform::LockGuard guard(config_lock_);
    return config_;
}

uint32_t DeviceChannel::OpenDevice(uint32_t device_index) {
    if (port_.IsOpen()) return handle_.load();
    if (port_.Open(MakePortName(device_index), false, 115200, 8, platform::kParityNone, platform::kStopBitsOne)) {
        handle_.store(MakeDeviceHandle(kDeviceType, device_index, HandleChannel(handle_.load())));
        port_.Close();
    }
    return handle_.load();
}

uint32_t DeviceChannel::InitCAN(uint8_t channel) {
    const uint32_t handle = (handle_.load() & ~0xFFu) | channel;
    handle_.store(handle);
    return handle;
}

uint32_t DeviceChannel::StartCAN() {
    const ConverterConfig config = Settings();
    if (port_.IsOpen()) LetLineSettle(config);
    const uint8_t stop_bits = config.uart.stopbit == 2 ? platform::kStopBitsTwo : platform::kStopBitsOne;
    if (!port_.Open(MakePortName(HandleDeviceIndex(handle_.load())), true, config.uart.baud,
                    static_cast<uint8_t>(config.uart.databit), static_cast<uint8_t>(config.uart.parity),
                    stop_bits)) {
        return 0;
    }
    port_.SetReadGap(UartFrameGapMs(config));
    {
        platform::LockGuard guard(transmit_lock_);
        pacer_.Restart();
    }
    EmptyQueues();
    worker_.Start();
    return 1;
}

void DeviceChannel::StopReception() {
    if (worker_.state() != CSafeThread::kNoThread) worker_.Stop();
    EmptyQueues();
    can_queue_.ReleaseWaiters();
    fd_queue_.ReleaseWaiters();
    if (port_.IsOpen()) {
        LetLineSettle(Settings());
        port_.Close();
    }
}

void DeviceChannel::LetLineSettle(const ConverterConfig& config) {
    // A frame reported as sent is not discarded by the purge that follows.
    const platform::SendWait sent = port_.WaitUntilSent();
    platform::LockGuard guard(transmit_lock_);
    // The last byte left only now: the silence counts from here.
    if (sent == platform::SendWait::kSent) pacer_.WriteEnded(CounterNow());
    // The next opener of the port may write at once; until the gap has
    // passed, its first frame would merge with this one at the converter.
    uint32_t pause = pacer_.PauseBeforeWrite(CounterNow(), UartFrameGapMs(config));
    if (pause > kReleaseWaitLimitMs) pause = kReleaseWaitLimitMs;
    if (pause > 0 && pause_event_.Valid()) pause_event_.Wait(pause);
}

uint32_t DeviceChannel::ResetCAN() {
    StopReception();
    return 1;
}

uint32_t DeviceChannel::CloseDevice() {
    StopReception();
    handle_.store(0);
    return 1;
}

uint32_t DeviceChannel::SetReference(uint32_t reference_type, const ReferenceData* reference) {
    if (reference == nullptr || (reference_type != kReferenceFile && reference_type != kReferenceText)) return 0;
    // A length without bytes would be read from address 0.
    if (reference->bytes == nullptr && reference->length != 0) return 0;
    const std::u16string text = AnsiToWide(reference->bytes, reference->length);
    // Load into a copy and publish it whole, so the worker and the transmit
    // path never see a configuration half-way through a load. A partial load
    // keeps what it read, as loading in place would.
    ConverterConfig next = Settings();
    const int loaded = reference_type == kReferenceFile ? next.LoadFromFile(text) : next.LoadFromText(text);
    {
        platform::LockGuard guard(config_lock_);
        config_ = next;
    }
    return loaded != 0 ? 1 : 0;
}

bool DeviceChannel::WritePaced(const uint8_t* bytes, size_t length, uint32_t gap_ms) {
    const uint32_t pause = pacer_.PauseBeforeWrite(CounterNow(), gap_ms);
    if (pause > 0 && pause_event_.Valid()) pause_event_.Wait(pause);
    uint32_t written = 0;
    const bool ok = length <= UINT32_MAX && port_.Write(bytes, static_cast<uint32_t>(length), written) &&
                    written == length;
    pacer_.WriteEnded(CounterNow());
    return ok;
}

uint32_t DeviceChannel::TransmitBatch(uint8_t channel, const TransmitRecord* records, uint32_t count) {
    if (channel != 0 || count == 0 || records == nullptr) return 0;
    platform::LockGuard guard(transmit_lock_);
    PacedSink sink(*this);
    return TransmitRecords(records, count, can_segments_, sink);
}

uint32_t DeviceChannel::TransmitFdBatch(uint8_t channel, const FdTransmitRecord* records, uint32_t count) {
    if (channel != 0 || count == 0 || records == nullptr) return 0;
    platform::LockGuard guard(transmit_lock_);
    PacedSink sink(*this);
    return TransmitRecords(records, count, fd_segments_, sink);
}

uint32_t DeviceChannel::Receive(uint8_t channel, ReceiveRecord* records, uint32_t count, uint32_t wait_ms) {
    if (channel != 0 || records == nullptr) return 0;
    return can_queue_.Take(records, count, wait_ms);
}

uint32_t DeviceChannel::ReceiveFD(uint8_t channel, FdReceiveRecord* records, uint32_t count, uint32_t wait_ms) {
    if (channel != 0 || records == nullptr) return 0;
    return fd_queue_.Take(records, count, wait_ms);
}

uint32_t DeviceChannel::GetReceiveNum(uint8_t channel, uint8_t frame_type) {
    if (channel != 0) return 0;
    return frame_type == 0 ? can_queue_.Count() : fd_queue_.Count();
}

uint32_t DeviceChannel::ClearBuffer(uint8_t channel) {
    if (channel != 0) return 0;
    EmptyQueues();
    return 1;
}

void DeviceChannel::EmptyQueues() {
    can_queue_.Clear();
    fd_queue_.Clear();
}

void DeviceChannel::DispatchReceived(const uint8_t* bytes, uint32_t count) {
    const ConverterConfig config = Settings();
    if (config.can.type == 0) {
        if (DecodeChunk(bytes, count, config, clock_, decoded_)) QueueAll(can_queue_, decoded_);
    } else {
        if (DecodeFdChunk(bytes, count, config, clock_, decoded_fd_)) QueueAll(fd_queue_, decoded_fd_);
    }
}

bool DeviceChannel::ReceiveOnce(uint8_t* buffer, RecordStream& stream, const platform::Event& stop) {
    const ConverterConfig config = Settings();
    uint32_t got = 0;
    if (config.forward.mode != static_cast<uint16_t>(ForwardMode::kFormatConversion)) {
        // Nothing but the gap delimits these messages: one burst, one chunk.
        stream.Resynchronise();
        if (!port_.Read(buffer, got, &stop) || got == 0) return false;
        DispatchReceived(buffer, got);
        return true;
    }
    // Fixed-size records: each is queued as soon as its last byte is here,
    // and a read cut short by its buffer is no gap.
    if (!port_.ReadArrived(buffer, got, stream.HoldsPartRecord(), &stop)) return false;
    if (got == 0) {
        stream.Resynchronise();  // silent for longer than the gap
    } else if (config.can.type == 0) {
        stream.Feed(buffer, got, clock_, decoded_);
        QueueAll(can_queue_, decoded_);
    } else {
        stream.Feed(buffer, got, clock_, decoded_fd_);
        QueueAll(fd_queue_, decoded_fd_);
    }
    return true;
}

uint32_t DeviceChannel::ReceiveLoop(const platform::Event& stop) {
    std::vector<uint8_t> buffer(SerialPort::kReadLength);
    RecordStream stream;
    while (!stop.IsSet()) {
        if (port_.IsOpen() && ReceiveOnce(buffer.data(), stream, stop)) continue;
        // No port, a failed or an empty read: the stream is broken off.
        stream.Resynchronise();
        platform::SleepMs(1);
    }
    return 0;
}

}  // namespace taverlin
