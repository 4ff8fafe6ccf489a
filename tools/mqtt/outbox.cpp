#include "mqtt/outbox.h"

#include <algorithm>

namespace taverlin::mqtt {

Outbox::Outbox(size_t most_bytes, size_t most_in_flight) : most_bytes_(most_bytes), most_in_flight_(most_in_flight) {}

bool Outbox::Put(OutMessage message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (message.frames > 0 && bytes_ + message.payload.size() > most_bytes_) {
        dropped_[message.bus] += message.frames;
        return false;
    }
    bytes_ += message.payload.size();
    waiting_.push_back(std::move(message));
    return true;
}

void Outbox::Pump(const std::function<int(const OutMessage&)>& publish) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!waiting_.empty() && in_flight_.size() < most_in_flight_) {
        const int id = publish(waiting_.front());
        if (id < 0) return;
        in_flight_.emplace_back(id, std::move(waiting_.front()));
        waiting_.pop_front();
    }
}

void Outbox::Confirmed(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(in_flight_.begin(), in_flight_.end(), [id](const auto& sent) { return sent.first == id; });
    if (found == in_flight_.end()) return;
    bytes_ -= found->second.payload.size();
    in_flight_.erase(found);
}

void Outbox::Requeue() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto sent = in_flight_.rbegin(); sent != in_flight_.rend(); ++sent) waiting_.push_front(std::move(sent->second));
    in_flight_.clear();
}

uint64_t Outbox::dropped(const std::string& bus) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = dropped_.find(bus);
    return found == dropped_.end() ? 0 : found->second;
}

size_t Outbox::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size() + in_flight_.size();
}

}  // namespace taverlin::mqtt
