// One bus the server offers, on the event loop's thread: the clients
// that opened it, every received frame to each of them in order, and the
// frames they send to the converter's shared send queue (send_queue.h)
// after the check of what the bus configuration can carry. A frame the
// library took from one client goes to the others as a received one would,
// stamped when the library took it, as every other socket on a SocketCAN
// interface sees it.
#pragma once

#include <asio.hpp>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame_channel.h"
#include "server/bus_observer.h"
#include "server/device_link.h"
#include "server/send_progress.h"

namespace taverlin::server {

class ClientSession;

// The bus's traffic since the server started, as an interface counts it:
// the frames received from the bus and those the library took from the
// clients, with their data bytes.
struct BusTraffic {
    uint64_t received_bytes = 0;
    uint64_t received_frames = 0;
    uint64_t sent_bytes = 0;
    uint64_t sent_frames = 0;
};

struct HubSettings {
    std::string bus = "can0";
    bool verbose = false;
};

class BusHub {
public:
    // What of a frame the bus loses on the way, as a phrase for the client;
    // empty when it arrives whole.
    using LossCheck = std::function<std::string(const tools::BusFrame&)>;

    BusHub(asio::io_context& io, DeviceLink& device, HubSettings settings, LossCheck losses);

    // A client that opened the bus; the server counts its clients itself
    // (bus_directory.h). False while the converter is gone.
    bool Join(const std::shared_ptr<ClientSession>& session);
    void Leave(const ClientSession* session);

    // Frames handed to the event loop and not yet passed on, at most: a
    // loop that falls behind slows the taking of frames from the library
    // (whose queue keeps them) rather than heaping them up in the loop.
    static constexpr size_t kBacklogLimit = 65536;

    // From any thread: hands the frames to the event loop, which passes them
    // to every client. Waits while kBacklogLimit frames are ahead of them,
    // until the loop has passed some on or the hub is closed; frames posted
    // once it is closed are dropped.
    void Post(std::vector<tools::ReceivedFrame> frames);

    // Checks `frame` and queues it; the client gets an error when the bus
    // cannot carry it, the line is full (the send queue holds its line
    // time's worth, or the client its share of it) or the library does not
    // send it. Once the library has taken it, it goes to the clients as a
    // frame on the bus from `from`.
    void Submit(const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& from);
    // Answers the client's echo once the frames it queued before it have
    // been taken or refused by the library, so that an error for any of
    // them reaches the client before the echo; the frames of other clients
    // are not waited for.
    void Echo(const std::shared_ptr<ClientSession>& from);
    // Runs `then` on the event loop once the frames the client queued so far
    // have been taken or refused by the library, unless it is gone by then.
    void AfterQueued(const std::shared_ptr<ClientSession>& from, std::function<void(ClientSession&)> then);

    // Tells every client why the server ends, and closes them; ends a Post
    // that waits, and every later one, at once.
    void CloseAll(std::string_view why);

    // The converter went away: its clients are told why and closed, and no
    // client joins nor frame is sent until Back. The hub itself stays, for
    // the converter's return.
    void Gone(std::string_view why);
    void Back();
    bool gone() const { return gone_; }

    // At most one; it must outlive the hub's work.
    void SetObserver(BusObserver* observer) { observer_ = observer; }

    const HubSettings& settings() const { return settings_; }
    const BusTraffic& traffic() const { return traffic_; }
    TAVERLIN_ChannelCountersEx counters() const { return device_.Counters(); }
    size_t clients() const { return sessions_.size(); }

private:
    // `origin`: the source that sent the frames; none for received ones.
    void Broadcast(const std::vector<tools::ReceivedFrame>& frames, const FrameSource* origin);
    // Tells each client why, and closes it.
    void CloseClients(std::string_view why);
    // Tells the source why its frame was not queued; the log hears of the
    // first of a run of refusals.
    void Refuse(FrameSource& from, const std::string& text, Admission admission);

    std::mutex backlog_mutex_;
    std::condition_variable backlog_room_;
    size_t backlog_ = 0;
    bool closing_ = false;

    asio::io_context& io_;
    DeviceLink& device_;
    HubSettings settings_;
    LossCheck losses_;
    BusTraffic traffic_;
    BusObserver* observer_ = nullptr;
    bool gone_ = false;
    std::set<std::shared_ptr<ClientSession>> sessions_;
    SendProgress progress_;
    std::set<const FrameSource*> refused_;  // those whose last frame the queue refused
};

}  // namespace taverlin::server
