#include "mqtt/per_frame.h"

namespace taverlin::mqtt {

std::string PerFrameTopic(const std::string& name, const tools::ReceivedFrame& frame) {
    return name + "/" + std::to_string(tools::Identifier(frame.frame));
}

std::vector<uint8_t> PerFramePayload(const tools::ReceivedFrame& frame) {
    std::vector<uint8_t> payload;
    payload.reserve(9 + frame.frame.len);
    for (size_t i = 0; i < 8; ++i) payload.push_back(static_cast<uint8_t>(frame.micros >> (8 * i)));
    payload.push_back(tools::IsExtended(frame.frame) ? kPerFrameExtended : 0);
    payload.insert(payload.end(), frame.frame.data, frame.frame.data + frame.frame.len);
    return payload;
}

}  // namespace taverlin::mqtt
