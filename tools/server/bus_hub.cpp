#include "server/bus_hub.h"

#include <utility>

#include "common/can_text.h"
#include "server/client_session.h"
#include "server/server_log.h"
#include "socketcand/messages.h"

namespace taverlin::server {
namespace {

constexpr std::string_view kEcho = "< echo >";

std::string RefusalReason(Admission admission) {
    const std::string budget = std::to_string(SendQueue::kLineBudgetNs / 1000000000) + " s of the line's time";
    switch (admission) {
    case Admission::kLineFull:
        return "the line is full: the send queue holds " + budget;
    case Admission::kShareTaken:
        return "the line is full: this client holds its share of the send queue's " + budget;
    default:
        return "the send queue is full";
    }
}

}  // namespace

BusHub::BusHub(asio::io_context& io, DeviceLink& device, HubSettings settings, LossCheck losses)
    : io_(io), device_(device), settings_(std::move(settings)), losses_(std::move(losses)) {}

bool BusHub::Join(const std::shared_ptr<ClientSession>& session) {
    if (gone_) return false;
    sessions_.insert(session);
    return true;
}

void BusHub::Leave(const ClientSession* session) {
    refused_.erase(session);
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->get() == session) {
            sessions_.erase(it);
            return;
        }
    }
}

void BusHub::Post(std::vector<tools::ReceivedFrame> frames) {
    // Taken before the move below empties the vector; the handler gives back the same number.
    const size_t count = frames.size();
    {
        std::unique_lock<std::mutex> lock(backlog_mutex_);
        // Blocks the posting thread while the broadcasts lag behind, which bounds the queued
        // frames. The limit is tested before the batch is added, so one batch may overshoot it. A
        // call from the io_context's own thread could wait for a handler that thread has yet to
        // run.
        backlog_room_.wait(lock, [this] { return closing_ || backlog_ < kBacklogLimit; });
        if (closing_) return;
        backlog_ += count;
    }
    asio::post(io_, [this, count, frames = std::move(frames)] {
        Broadcast(frames, nullptr);
        {
            std::lock_guard<std::mutex> lock(backlog_mutex_);
            backlog_ -= count;
        }
        backlog_room_.notify_all();
    });
}

void BusHub::Broadcast(const std::vector<tools::ReceivedFrame>& frames, const FrameSource* origin) {
    // Each message is written once, whatever the number of clients.
    std::vector<std::string> texts;
    texts.reserve(frames.size());
    for (const tools::ReceivedFrame& received : frames) {
        texts.push_back(socketcand::FrameMessage(received.micros, received.frame));
        // A remote frame's length is only the length it asks for; it carries no data bytes.
        const uint64_t bytes = tools::IsRemote(received.frame) ? 0 : received.frame.len;
        (origin ? traffic_.sent_bytes : traffic_.received_bytes) += bytes;
        ++(origin ? traffic_.sent_frames : traffic_.received_frames);
        if (settings_.verbose && !origin) Log("received " + tools::FormatFrame(received.frame));
    }
    // A client dropped on the way leaves the set; walk a copy.
    const std::vector<std::shared_ptr<ClientSession>> sessions(sessions_.begin(), sessions_.end());
    for (const auto& session : sessions) session->Deliver(frames, texts, origin);
    if (observer_ == nullptr) return;
    if (origin == nullptr) {
        observer_->OnReceived(frames);
    } else {
        for (const tools::ReceivedFrame& sent : frames) observer_->OnSent(sent, origin->peer());
    }
}

void BusHub::Submit(const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& from) {
    const std::string text = tools::FormatFrame(frame);
    if (gone_) {
        from->Reply(socketcand::ErrorMessage("frame " + text + " not sent: the converter of " + settings_.bus +
                                             " is gone"));
        return;
    }
    const std::string losses = losses_(frame);
    if (!losses.empty()) {
        from->Reply(socketcand::ErrorMessage("frame " + text + " not sent: the bus would lose " + losses));
        return;
    }
    if (settings_.verbose) Log(from->peer() + " sends " + text);
    // The sender is held until its frame is handled, so that the frame
    // stays a client's also when the sender has gone meanwhile.
    asio::io_context& io = io_;
    const Admission admission =
        device_.Submit(frame, from.get(), [this, &io, from, text, frame](bool sent, uint64_t micros) {
            asio::post(io, [this, from, text, frame, sent, micros] {
                if (sent)
                    Broadcast({{micros, frame}}, from.get());
                else
                    from->Reply(socketcand::ErrorMessage("frame " + text + " not sent: the converter refused it"));
                progress_.Done(from.get(), [&from](size_t echoes) {
                    std::string replies;
                    for (size_t i = 0; i < echoes; ++i) replies += kEcho;
                    from->Reply(replies);
                });
            });
        });
    if (admission != Admission::kQueued) {
        Refuse(*from, text, admission);
        return;
    }
    refused_.erase(from.get());
    progress_.Queued(from.get());
}

void BusHub::Refuse(FrameSource& from, const std::string& text, Admission admission) {
    const std::string reason = RefusalReason(admission);
    if (refused_.insert(&from).second) Log(from.peer() + ": frames refused from " + text + " on: " + reason);
    from.Reply(socketcand::ErrorMessage("frame " + text + " not sent: " + reason));
}

// The progress of a client is kept under its FrameSource address, as its
// frames are submitted.
void BusHub::Echo(const std::shared_ptr<ClientSession>& from) {
    const FrameSource* source = from.get();
    if (!progress_.Echo(source)) from->Reply(kEcho);
}

void BusHub::AfterQueued(const std::shared_ptr<ClientSession>& from, std::function<void(ClientSession&)> then) {
    std::weak_ptr<ClientSession> weak = from;
    const FrameSource* source = from.get();
    progress_.AfterQueued(source, [weak, then = std::move(then)] {
        if (auto session = weak.lock()) then(*session);
    });
}

void BusHub::CloseAll(std::string_view why) {
    {
        std::lock_guard<std::mutex> lock(backlog_mutex_);
        closing_ = true;
    }
    backlog_room_.notify_all();
    CloseClients(why);
    if (observer_ != nullptr) observer_->OnClosed(why);
}

void BusHub::CloseClients(std::string_view why) {
    // Each closed client leaves the set; walk a copy.
    const std::vector<std::shared_ptr<ClientSession>> sessions(sessions_.begin(), sessions_.end());
    for (const auto& session : sessions) session->Close(why);
}

void BusHub::Gone(std::string_view why) {
    gone_ = true;
    CloseClients("the converter went away: " + std::string(why));
    if (observer_ != nullptr) observer_->OnGone(why);
}

void BusHub::Back() {
    gone_ = false;
    if (observer_ != nullptr) observer_->OnBack();
}

}  // namespace taverlin::server
