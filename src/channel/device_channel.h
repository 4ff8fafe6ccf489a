// Everything the library keeps for one device index (one COM port): the
// stored handle, the serial port, the configuration, the receive worker and
// queues, the write pacing and the timestamp base. Lifecycle calls for one
// device come from one thread at a time; transmissions may come from several
// (they are serialised here), receptions from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "api/records.h"
#include "channel/receive_queue.h"
#include "channel/recv_data_thread.h"
#include "channel/serial_port.h"
#include "channel/write_pacer.h"
#include "config/converter_config.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "receive/receive_clock.h"
#include "transmit/segment_list.h"

namespace taverlin {

class RecordStream;

class DeviceChannel {
public:
    DeviceChannel();
    ~DeviceChannel();
    DeviceChannel(const DeviceChannel&) = delete;
    DeviceChannel& operator=(const DeviceChannel&) = delete;

    // Probes the port of `device_index` unless the channel is started; the
    // stored handle afterwards (0 when no probe succeeded since the close).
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

    // The worker's loop: read a burst, decode it, queue its records, until
    // `stop` is set.
    uint32_t ReceiveLoop(const platform::Event& stop);
    // Decodes one read chunk and queues its records.
    void DispatchReceived(const uint8_t* bytes, uint32_t count);

    // One consistent copy of the configuration: a load on another thread
    // is seen whole or not at all.
    ConverterConfig Settings() const;

    uint32_t handle() const { return handle_.load(); }
    CSafeThread::State worker_state() { return worker_.state(); }

private:
    class PacedSink;

    // One read and the records it completes; false after a failed or an
    // empty read.
    bool ReceiveOnce(uint8_t* buffer, RecordStream& stream, const platform::Event& stop);

    // Waits out the frame gap since the previous write, then writes all bytes.
    bool WritePaced(const uint8_t* bytes, size_t length, uint32_t gap_ms);
    // Before the port is released or reopened: lets what was written leave
    // the line, then keeps it silent for the rest of the frame gap.
    void LetLineSettle(const ConverterConfig& config);
    void EmptyQueues();
    void StopReception();

    std::atomic<uint32_t> handle_{0};
    CDeviceRecvDataThread worker_{this};
    mutable platform::Lock config_lock_;
    ConverterConfig config_;
    SerialPort port_;
    platform::Event pause_event_;  // never set: a wait on it is a precise pause
    WritePacer pacer_;
    ReceiveClock clock_;
    ReceiveQueue<ReceiveRecord> can_queue_;
    ReceiveQueue<FdReceiveRecord> fd_queue_;
    // Guards the pacing state and the segment lists across transmit calls.
    platform::Lock transmit_lock_;
    SegmentList<TransmitRecord> can_segments_;
    SegmentList<FdTransmitRecord> fd_segments_;
    // Worker-only decode output, kept to avoid an allocation per chunk.
    std::vector<ReceiveRecord> decoded_;
    std::vector<FdReceiveRecord> decoded_fd_;
};

}  // namespace taverlin
