// The converter as the server owns it: one CanChannel, a receive thread that
// hands every batch of frames to `on_frames` as soon as the library returns
// it, and the send queue the clients share (send_queue.h), written by one
// send thread, so that each client's frames reach the line in the order it
// sent them, paced by the library. The receive thread logs, once,
// the converter's records of the other kind of bus (frame_fit/record_size_notice.h).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/can_channel.h"
#include "frame_fit/record_size_notice.h"
#include "server/send_queue.h"

namespace taverlin::server {

class DeviceLink {
public:
    using FramesHandler = std::function<void(std::vector<tools::ReceivedFrame>)>;
    using SentHandler = SendQueue::SentHandler;
    using GoneHandler = std::function<void(const std::string& why)>;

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

    // Queues `frame` behind the earlier ones of `source`, at the line time
    // the library's pacing costs for it under the configuration; `on_sent`
    // runs on the send thread once the library has taken it or refused it.
    // kQueued, or why the queue did not take it (`on_sent` is then
    // dropped); kQueueFull once stopped.
    Admission Submit(const tools::BusFrame& frame, SendQueue::Source source, SentHandler on_sent);

    // Ends both threads; frames still queued are not sent.
    void Stop();

    // After `on_gone`: ends both threads, refuses the frames still queued
    // (their `on_sent` runs, with false) and closes the port.
    void Close();
    // After Close: opens the port again as Open did and starts anew. False
    // with a message in `error` while the converter is not back.
    bool Reopen(std::string& error);

    // After Open: the settings as the library reads them, and what in the
    // INI file may surprise a person.
    const ConverterConfig& config() const { return channel_.config(); }
    const std::vector<std::string>& config_warnings() const { return channel_.config_warnings(); }
    // After Open, from any thread: what the library has counted on the line.
    TAVERLIN_ChannelCountersEx Counters() const { return channel_.Counters(); }

private:
    void ReceiveLoop();
    void SendLoop();

    uint32_t index_ = 0;
    std::string ini_path_;
    std::string device_;
    tools::CanChannel channel_;
    tools::RecordSizeNotice record_size_;  // logged once, from the receive thread
    FramesHandler on_frames_;
    GoneHandler on_gone_;
    std::mutex mutex_;
    std::condition_variable wake_;
    SendQueue queue_;
    bool stopping_ = false;
    std::thread receiver_;
    std::thread sender_;
};

}  // namespace taverlin::server
