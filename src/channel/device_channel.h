// Everything the library keeps for one device index (one COM port): the
// stored handle, the serial port, the configuration, the receive worker and
// queues, the write pacing and the timestamp clock. Any call may come from
// any thread: lifecycle calls are taken one at a time, transmitters take
// turns record by record, first come first served, and receivers and the
// worker never wait for either.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include <memory>

#include "frame/records.h"
#include "channel/channel_counters.h"
#include "channel/channel_resources.h"
#include "channel/recv_data_thread.h"
#include "channel/serial_port.h"
#include "channel/transmit_turn.h"
#include "channel/write_pacer.h"
#include "config/converter_config.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "receive/receive_assembler.h"
#include "receive/receive_clock.h"
#include "transmit/segment_list.h"

namespace taverlin {

class DeviceChannel {
public:
    // Timestamps come from `clock`, which outlives the channel and is shared
    // by every channel of the table.
    explicit DeviceChannel(const ReceiveClock& clock);
    ~DeviceChannel();
    DeviceChannel(const DeviceChannel&) = delete;
    DeviceChannel& operator=(const DeviceChannel&) = delete;

    // Probes the port of `device_index` unless the channel is started; the
    // stored handle afterwards (0 when no probe succeeded since the close,
    // or when the device's events could not be made).
    uint32_t OpenDevice(uint32_t device_index);
    // Sets the channel byte of the stored handle; the new handle.
    uint32_t InitCAN(uint8_t channel);
    uint32_t StartCAN();
    uint32_t ResetCAN();
    uint32_t CloseDevice();
    uint32_t SetReference(uint32_t reference_type, const ReferenceData* reference);

    uint32_t TransmitBatch(uint8_t channel, const TransmitRecord* records, uint32_t count);
    uint32_t TransmitFdBatch(uint8_t channel, const FdTransmitRecord* records, uint32_t count);

    uint32_t Receive(uint8_t channel, ReceiveRecord* records, uint32_t count, uint32_t wait_ms);
    uint32_t ReceiveFD(uint8_t channel, FdReceiveRecord* records, uint32_t count, uint32_t wait_ms);
    uint32_t GetReceiveNum(uint8_t channel, uint8_t frame_type);
    uint32_t ClearBuffer(uint8_t channel);
    uint32_t ReadCounters(uint8_t channel, ChannelCountersRecord* counters) const;

    // The worker's loop: read what arrives, decode it, queue its records,
    // until the stop event of `resources` is set.
    uint32_t ReceiveLoop(ChannelResources& resources);
    // Decodes the bytes of one read (0: the line paused as `pause` says)
    // with the settings loaded now, and queues the records they complete.
    void DispatchReceived(ChannelResources& resources, const uint8_t* bytes, uint32_t count,
                          LinePause pause = LinePause::kQuiet);

    // For the library's unload: lets go of the worker without waiting.
    void AbandonWorker();

    // The resources of the open or started device; nullptr while closed.
    std::shared_ptr<ChannelResources> Resources() const;

    // One consistent copy of the configuration: a load on another thread
    // is seen whole or not at all.
    ConverterConfig Settings() const;

    uint32_t handle() const { return handle_.load(); }
    CSafeThread::State worker_state() { return worker_.state(); }

private:
    class PacedSink;
    class LifecycleHold;

    // One read and the records it completes; false after a failed read.
    bool ReceiveOnce(ChannelResources& resources, uint8_t* buffer);

    // Waits until the line has been silent for the frame gap of `settings`
    // since the previous write's bytes left it, then writes all bytes. The
    // caller holds the transmit turn; a lifecycle call that waits for it
    // cuts the pause short and goes first.
    bool WritePaced(const uint8_t* bytes, size_t length, const ConverterConfig& settings);
    uint32_t StartLocked();
    // Before the port is released or reopened, with the write path held:
    // lets what was written leave the line, then keeps it silent for the
    // rest of the frame gap.
    void LetLineSettle(const ConverterConfig& config);
    void EmptyQueues();
    void StopReception();
    // The resources for a receiver, waiting up to `wait_ms` for the device
    // to be opened; `wait_ms` is left with what remains of the wait. nullptr
    // also once a close or reset came after the `ends` the receiver saw.
    std::shared_ptr<ChannelResources> AwaitResources(uint32_t& wait_ms, uint64_t ends) const;
    template <typename Record>
    uint32_t TakeReceived(ReceiveQueue<Record> ChannelResources::*queue, Record* records, uint32_t count,
                          uint32_t wait_ms);
    // Ends every receive that waits now, before or after it found a queue.
    void EndWaits();
    // Makes the resources unless they exist; false when they cannot be had.
    bool EnsureResources();
    void ReleaseResources();

    std::atomic<uint32_t> handle_{0};
    CDeviceRecvDataThread worker_{this};
    // Serialises the lifecycle calls and configuration loads of this device.
    platform::Lock lifecycle_lock_;
    mutable std::mutex resources_lock_;
    // Told when the resources are made, for receivers that came earlier.
    mutable std::condition_variable resources_made_;
    std::shared_ptr<ChannelResources> resources_;
    // Closes and resets so far: a receive that began before one returns.
    std::atomic<uint64_t> ends_{0};
    mutable platform::Lock config_lock_;
    ConverterConfig config_;
    SerialPort port_;
    WritePacer pacer_;
    const ReceiveClock& clock_;
    // The write path: the port's writes, the pacing state and the segment
    // lists belong to whoever holds the turn.
    TransmitTurn turn_;
    SegmentList<TransmitRecord> can_segments_;
    SegmentList<FdTransmitRecord> fd_segments_;
    ChannelCounters counters_;
    // Worker-only: what is held between reads, and the decode output, kept
    // to avoid an allocation per read.
    ReceiveAssembler assembler_;
    DecodedRecords decoded_;
    // When the started port was emptied, for the worker's first read.
    static constexpr uint64_t kNotQuiet = UINT64_MAX;
    std::atomic<uint64_t> quiet_since_us_{kNotQuiet};
};

}  // namespace taverlin
