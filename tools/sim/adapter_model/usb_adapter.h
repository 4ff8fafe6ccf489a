// A USB serial adapter (FTDI-like) between the converter's UART and the
// host. The adapter does not pass bytes on as they arrive: it holds them and
// sends them in USB packets, a packet as soon as its payload is full, else
// when the latency timer expires. The timer restarts with every packet the
// adapter sends, and an idle FTDI chip sends a packet of its two status
// bytes alone each time the timer expires, so the expiries fall every
// latency from the last packet sent: a byte reaching an idle adapter waits
// up to one latency, and after a full packet the rest follows one latency
// after it. Times are nanoseconds on any monotonic clock; the model sees
// nothing but the bytes that left the UART and when.
//   packet 62, latency 16 ms, from 0: 10 bytes at 5 ms -> one packet of 10
//   at 16 ms; 70 bytes at 20 ms -> 62 at 20 ms, 8 at 36 ms
// Not modelled: the two status bytes in each packet (the host driver strips
// them), the host's polling of the bulk endpoint (within 1 ms), the event
// character, flow control and the host-to-adapter direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace taverlin::sim {

struct AdapterSettings {
    uint32_t packet_bytes = 62;  // the payload of a full-speed FTDI packet
    uint32_t latency_ms = 16;    // FTDI's default latency timer
};

class UsbAdapter {
public:
    // The adapter is plugged in at `now_ns`: its timer starts then.
    UsbAdapter(const AdapterSettings& settings, int64_t now_ns);

    // Bytes that reached the adapter from the UART at `now_ns`.
    void Hold(const std::vector<uint8_t>& bytes, int64_t now_ns);
    // The next packet sent by `now_ns`, if any, oldest first.
    bool TakePacket(int64_t now_ns, std::vector<uint8_t>& packet);
    // When the held bytes go at the latest; -1 when nothing is held.
    int64_t NextDue() const;

private:
    // The first expiry of the timer after `at_ns`.
    int64_t ExpiryAfter(int64_t at_ns) const;
    // Sends the held bytes as a short packet if the timer has expired since
    // they came.
    void Expire(int64_t now_ns);
    void Send(std::vector<uint8_t> packet, int64_t at_ns);

    size_t packet_bytes_;
    int64_t latency_ns_;
    int64_t last_packet_ns_;
    std::vector<uint8_t> held_;
    int64_t held_since_ns_ = 0;  // when the oldest held byte came
    std::deque<std::vector<uint8_t>> sent_;  // packets sent, not yet taken
};

}  // namespace taverlin::sim
