#include "mqtt/frame_batch.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace taverlin::mqtt {
namespace {

constexpr uint32_t kIdWordExtended = tools::kIdExtended;
constexpr uint32_t kIdWordRemote = tools::kIdRemote;
constexpr uint8_t kDlcShift = 4;
constexpr uint8_t kFlagsUnused = 0x0C;

void PutLittle(std::vector<uint8_t>& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads the batch front to back; a read past the end sets `short_`.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    uint64_t Little(size_t bytes) {
        uint64_t value = 0;
        if (!Take(bytes)) return 0;
        for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(bytes_[at_ - bytes + i]) << (8 * i);
        return value;
    }
    const uint8_t* Bytes(size_t count) { return Take(count) ? bytes_ + at_ - count : nullptr; }
    bool short_read() const { return short_; }
    bool done() const { return at_ == size_; }

private:
    bool Take(size_t count) {
        if (short_ || size_ - at_ < count) return !(short_ = true);
        at_ += count;
        return true;
    }
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
    bool short_ = false;
};

bool LengthOk(const tools::BusFrame& frame) {
    static constexpr uint8_t kFdLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    if (!frame.fd) return frame.len <= 8 && (frame.len8_dlc == 0 || (frame.len == 8 && frame.len8_dlc >= 9));
    return std::find(std::begin(kFdLengths), std::end(kFdLengths), frame.len) != std::end(kFdLengths);
}

// What of the identifier word and the flags no frame can have, as a phrase;
// empty for a frame the bus can carry. The encoder writes none of these, so
// a batch that has one was made elsewhere, and is refused rather than
// guessed at.
std::string WordFault(uint32_t word, uint8_t flags) {
    const bool fd = (word & kIdWordFd) != 0;
    const uint32_t id = word & tools::kExtendedIdMask;
    if (!(word & kIdWordExtended) && id > tools::kStandardIdMask) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(id));
        return "a standard identifier of " + std::string(hex) + ", above 7FF (bit 31 of the word marks an extended one)";
    }
    if (fd && (word & kIdWordRemote)) return "a remote frame marked CAN FD, which has none";
    if (!fd && (flags & kBatchFlagBitRateSwitch)) return "the bit rate switch of CAN FD on a classic frame";
    if (fd && (flags >> kDlcShift) != 0) return "a classic DLC code on a CAN FD frame";
    if (flags & kFlagsUnused) return "flag bits 2-3, which mean nothing";
    return "";
}

}  // namespace

std::vector<uint8_t> EncodeBatch(const FrameBatch& batch) {
    std::vector<uint8_t> out;
    size_t size = kBatchHeaderBytes + batch.bus.size();
    for (const tools::ReceivedFrame& frame : batch.frames) size += EncodedSize(frame);
    out.reserve(size);
    out.push_back(kBatchVersion);
    out.push_back(static_cast<uint8_t>(batch.bus.size()));
    out.insert(out.end(), batch.bus.begin(), batch.bus.end());
    PutLittle(out, batch.sequence, 4);
    PutLittle(out, batch.frames.size(), 2);
    for (const tools::ReceivedFrame& received : batch.frames) {
        const tools::BusFrame& frame = received.frame;
        PutLittle(out, received.micros, 8);
        PutLittle(out, frame.id | (frame.fd ? kIdWordFd : 0), 4);
        out.push_back(static_cast<uint8_t>((frame.flags & tools::kFlagBitRateSwitch ? kBatchFlagBitRateSwitch : 0) |
                                           (received.sent_by_client ? kBatchFlagSent : 0) |
                                           (frame.len8_dlc << kDlcShift)));
        out.push_back(frame.len);
        out.insert(out.end(), frame.data, frame.data + frame.len);
    }
    return out;
}

bool DecodeBatch(const uint8_t* bytes, size_t size, FrameBatch& batch, std::string& error) {
    Reader reader(bytes, size);
    const uint64_t version = reader.Little(1);
    if (!reader.short_read() && version != kBatchVersion) {
        error = "a batch of version " + std::to_string(version) + ", not " + std::to_string(kBatchVersion);
        return false;
    }
    FrameBatch decoded;
    const size_t name_size = reader.Little(1);
    if (const uint8_t* name = reader.Bytes(name_size)) decoded.bus.assign(name, name + name_size);
    decoded.sequence = static_cast<uint32_t>(reader.Little(4));
    const size_t count = reader.Little(2);
    for (size_t i = 0; i < count && !reader.short_read(); ++i) {
        tools::ReceivedFrame received;
        tools::BusFrame& frame = received.frame;
        received.micros = reader.Little(8);
        const uint32_t word = static_cast<uint32_t>(reader.Little(4));
        const uint8_t flags = static_cast<uint8_t>(reader.Little(1));
        const std::string fault = reader.short_read() ? "" : WordFault(word, flags);
        if (!fault.empty()) {
            error = "frame " + std::to_string(i) + " has " + fault;
            return false;
        }
        frame.fd = (word & kIdWordFd) != 0;
        frame.id = word & ~kIdWordFd;
        frame.flags = flags & kBatchFlagBitRateSwitch ? tools::kFlagBitRateSwitch : 0;
        frame.len8_dlc = flags >> kDlcShift;
        received.sent_by_client = (flags & kBatchFlagSent) != 0;
        frame.len = static_cast<uint8_t>(reader.Little(1));
        if (!LengthOk(frame)) {
            error = "frame " + std::to_string(i) + " has a length of " + std::to_string(frame.len) + " bytes";
            return false;
        }
        if (const uint8_t* data = reader.Bytes(frame.len)) std::copy(data, data + frame.len, frame.data);
        decoded.frames.push_back(received);
    }
    if (reader.short_read()) {
        error = "the batch ends early";
        return false;
    }
    if (!reader.done()) {
        error = "bytes follow the batch's last frame";
        return false;
    }
    batch = std::move(decoded);
    return true;
}

}  // namespace taverlin::mqtt
