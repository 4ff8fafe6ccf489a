/*
 * Makes numbered test frames for a converter mode and sends them through a channel. Each frame
 * follows from its mode, the fd choice and its number alone, so a receiver can build the same list
 * again and compare.
 */
#include "paced_frames.h"

#include <algorithm>

#include "sim/line_model/load_pattern.h"

namespace taverlin::tools {
namespace {

constexpr uint8_t kFdLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

BusFrame PacedFrame(uint16_t mode, bool fd, uint32_t n) {
    using namespace sim::load;
    BusFrame frame;
    switch (mode) {
        case 1:
            frame.id = kTransparentId;
            frame.len = static_cast<uint8_t>(1 + n % 8);  // an empty frame puts nothing on the line
            break;
        case 2:
            frame.id = IdentifierOf(n);
            frame.len = static_cast<uint8_t>(1 + n % 8);
            break;
        case 3:
            frame.id = IdentifierOf(n, Pattern::kMixed) | (ExtendedOf(n, Pattern::kMixed) ? kIdExtended : 0);
            frame.fd = fd;
            // n = 9 gives 12 bytes with FD and an empty frame without.
            frame.len = fd ? kFdLengths[n % sizeof kFdLengths] : static_cast<uint8_t>(n % 9);
            frame.flags = fd && n % 2 == 1 ? kFlagBitRateSwitch : 0;
            break;
        default: {
            // A whole message in one frame: header 00, then the request.
            frame.id = 1 + n % 247;
            // n = 300 gives the bytes 00 03 01 2C 00 05 under identifier 54.
            const uint8_t request[] = {0x00, 0x03, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0x00,
                                       static_cast<uint8_t>(1 + n % 8)};
            frame.len = sizeof request;
            std::copy(request, request + sizeof request, frame.data);
            // Returns here because Fill would overwrite the request.
            return frame;
        }
    }
    Fill(n, frame.data, frame.len);
    return frame;
}

}  // namespace

std::vector<BusFrame> PacedFrames(uint16_t mode, bool fd, size_t count) {
    std::vector<BusFrame> frames;
    for (uint32_t n = 0; n < count; ++n) frames.push_back(PacedFrame(mode, fd, n));
    return frames;
}

// Returns how many frames were taken. Single calls stop at the first refusal, so the count is also
// the index of the refused frame.
size_t SendPaced(CanChannel& channel, const std::vector<BusFrame>& frames, bool single_calls) {
    if (!single_calls) return channel.SendBatch(frames);
    size_t sent = 0;
    while (sent < frames.size() && channel.Send(frames[sent])) ++sent;
    return sent;
}

}  // namespace taverlin::tools
