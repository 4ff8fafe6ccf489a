// The converter as the server owns it: one CanChannel, a receive thread that
// hands every batch of frames to `on_frames` as soon as the library returns
// it, and one ordered send queue, so that the frames of all clients reach the
// line in the order they were accepted (which keeps the write pacing and the
// order of Modbus segments).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/can_channel.h"

namespace taverlin::server {

class DeviceLink {
public:
    using FramesHandler = std::function<void(std::vector<tools::ReceivedFrame>)>;
    // `micros`: when the library took the frame, on the clock of received
    // frames; 0 when it refused it.
    using SentHandler = std::function<void(bool sent, uint64_t micros)>;
    using GoneHandler = std::function<void(const std::string& why)>;

    // Frames the send queue holds at most; a client that outruns the line
    // gets an error for the frames beyond it.
    static constexpr size_t kQueueLimit = 4096;

    DeviceLink() = default;
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;
    ~DeviceLink();  // Stop, then the device is closed

    // Opens and starts COM<index> (the device path `device` when it is
    // given) with the INI file. `on_frames` runs on the
    // receive thread; so does `on_gone`, once, when the port's device goes
    // away (the adapter is unplugged), after which nothing is received.
    // False with a message in `error`.
    bool Open(uint32_t index, const std::string& ini_path, FramesHandler on_frames, GoneHandler on_gone,
              std::string& error, const std::string& device = "");

    // Queues `frame`; `on_sent` runs on the send thread once the library has
    // taken it or refused it. False (and `on_sent` is dropped) when the queue
    // is full or stopped.
    bool Submit(const tools::BusFrame& frame, SentHandler on_sent);
    // Queues a mark behind what is queued so far: `reached` runs on the send
    // thread once the library has taken or refused every frame before it.
    // False (and `reached` is dropped) when the queue is full or stopped.
    bool SubmitMark(std::function<void()> reached);

    // Ends both threads; frames still queued are not sent.
    void Stop();

    // After Open: the settings as the library reads them, and what in the
    // INI file may surprise a person.
    const ConverterConfig& config() const { return channel_.config(); }
    const std::vector<std::string>& config_warnings() const { return channel_.config_warnings(); }
    // After Open, from any thread: what the library has counted on the line.
    TAVERLIN_ChannelCounters Counters() const { return channel_.Counters(); }

private:
    void ReceiveLoop();
    void SendLoop();

    // A frame to send, or a mark (no frame) whose handler only reports that
    // the queue got that far.
    struct Job {
        std::optional<tools::BusFrame> frame;
        SentHandler on_sent;
    };
    bool Enqueue(Job job);

    tools::CanChannel channel_;
    FramesHandler on_frames_;
    GoneHandler on_gone_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread receiver_;
    std::thread sender_;
};

}  // namespace taverlin::server
