#include "server/monitor/bus_bits.h"

namespace taverlin::server::monitor {
namespace {

// Start of frame to DLC (standard: SOF, 11 id, RTR, IDE, r0; extended adds
// SRR, 18 id and r1), then CRC 15, its delimiter, ACK slot and delimiter,
// end of frame 7 and the interframe space 3.
constexpr uint32_t kClassicHead = 1 + 11 + 1 + 1 + 1 + 4;
constexpr uint32_t kExtendedHeadExtra = 1 + 18 + 1;
constexpr uint32_t kClassicTail = 15 + 1 + 2 + 7 + 3;
// CAN FD: SOF, id, RRS, IDE, FDF, res, BRS at the nominal rate (extended:
// SRR and 18 more id bits); ESI, DLC, data, stuff count 4, CRC 17 (21 beyond
// 16 bytes) with its fixed stuff bits (6, or 7); then the CRC delimiter, ACK,
// end of frame and interframe space at the nominal rate again.
constexpr uint32_t kFdHead = 1 + 11 + 1 + 1 + 1 + 1 + 1;
constexpr uint32_t kFdExtendedHeadExtra = 1 + 18;
constexpr uint32_t kFdTail = 1 + 2 + 7 + 3;

}  // namespace

BusBits FrameBusBits(const tools::BusFrame& frame) {
    const bool extended = tools::IsExtended(frame);
    if (!frame.fd) {
        const uint32_t extra = extended ? kExtendedHeadExtra : 0;
        const uint32_t data = tools::IsRemote(frame) ? 0 : 8u * frame.len;
        return {kClassicHead + extra + data + kClassicTail, 0};
    }
    const uint32_t crc = frame.len > 16 ? 21 + 7 : 17 + 6;
    const uint32_t middle = 1 + 4 + 8u * frame.len + 4 + crc;
    const uint32_t outer = kFdHead + (extended ? kFdExtendedHeadExtra : 0) + kFdTail;
    if ((frame.flags & tools::kFlagBitRateSwitch) != 0) return {outer, middle};
    return {outer + middle, 0};
}

}  // namespace taverlin::server::monitor
