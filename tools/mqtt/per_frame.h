// The one-frame-per-message form that some CAN tools subscribe to, beside
// the batches: topic NAME/ID, NAME one topic level (PREFIX-BUS, lab1-can0)
// and ID the identifier in decimal; payload the stamp (u64 little-endian,
// wall-clock microseconds), a flags byte (bit 0 extended) and the data.
// It carries no sequence number, no remote, CAN FD or sent mark.
//   1 s, extended 0x1234, AA -> "lab1-can0/4660": 40420F0000000000 01 AA
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/frame_channel.h"

namespace taverlin::mqtt {

constexpr uint8_t kPerFrameExtended = 0x01;

std::string PerFrameTopic(const std::string& name, const tools::ReceivedFrame& frame);
std::vector<uint8_t> PerFramePayload(const tools::ReceivedFrame& frame);

}  // namespace taverlin::mqtt
