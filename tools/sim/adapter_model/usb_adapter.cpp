/*
 * Models how a USB serial adapter groups UART bytes into packets. Hold collects bytes and moves
 * full packets to the sent queue, Expire moves a short one there when the timer runs out, and
 * TakePacket empties the queue in order. There is no clock inside: time advances with the now_ns
 * of the calls, which must not run backwards.
 */
#include "sim/adapter_model/usb_adapter.h"

#include <algorithm>

namespace taverlin::sim {

UsbAdapter::UsbAdapter(const AdapterSettings& settings, int64_t now_ns)
    : packet_bytes_(settings.packet_bytes),
      latency_ns_(int64_t{settings.latency_ms} * 1000000),
      last_packet_ns_(now_ns) {}

int64_t UsbAdapter::ExpiryAfter(int64_t at_ns) const {
    // Strictly after at_ns: with the last packet at 0 and a latency of 16 ms, 5 ms gives 16 ms and
    // 16 ms gives 32 ms. The latency must not be 0, as it divides here.
    return last_packet_ns_ + ((at_ns - last_packet_ns_) / latency_ns_ + 1) * latency_ns_;
}

void UsbAdapter::Send(std::vector<uint8_t> packet, int64_t at_ns) {
    sent_.push_back(std::move(packet));
    last_packet_ns_ = at_ns;
}

void UsbAdapter::Expire(int64_t now_ns) {
    if (held_.empty()) return;
    const int64_t due = ExpiryAfter(held_since_ns_);
    // Sent at the expiry itself, however late the caller looks, so that the
    // timer keeps its beat.
    if (due > now_ns) return;
    Send(std::move(held_), due);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before reuse.
    held_.clear();
}

void UsbAdapter::Hold(const std::vector<uint8_t>& bytes, int64_t now_ns) {
    // Bytes whose expiry has passed leave first, or the new ones would join a packet that was
    // already due.
    Expire(now_ns);
    for (size_t at = 0; at < bytes.size();) {
        if (held_.empty()) held_since_ns_ = now_ns;
        const size_t take = std::min(bytes.size() - at, packet_bytes_ - held_.size());
        held_.insert(held_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
        at += take;
        if (held_.size() == packet_bytes_) {
            Send(std::move(held_), now_ns);
            held_.clear();
        }
    }
}

bool UsbAdapter::TakePacket(int64_t now_ns, std::vector<uint8_t>& packet) {
    Expire(now_ns);
    if (sent_.empty()) return false;
    packet = std::move(sent_.front());
    sent_.pop_front();
    return true;
}

int64_t UsbAdapter::NextDue() const {
    // A packet already sent can be taken at once, so the time returned is that of the latest send.
    if (!sent_.empty()) return last_packet_ns_;
    return held_.empty() ? -1 : ExpiryAfter(held_since_ns_);
}

}  // namespace taverlin::sim
