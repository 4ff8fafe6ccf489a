/*
 * Keeps a running total of received frames' line bytes and converts byte counts into line load.
 */
#include "dump_view/line_share.h"

#include "channel/character_time.h"

namespace taverlin::tools {

LineShare::LineShare(const ConverterConfig& config) : config_(config), character_bits_(LineCharacterBits(config.uart)) {}

void LineShare::Add(const BusFrame& frame) {
    // Classic and CAN FD frames use separate assemblies, which keeps their unfinished messages
    // apart.
    bytes_ += sim::ToLine(frame, config_, frame.fd ? fd_ : classic_).size();
}

double LineShare::Percent(uint64_t bytes, double seconds) const {
    if (config_.uart.baud == 0 || seconds <= 0) return 0;
    return 100.0 * static_cast<double>(bytes) * character_bits_ / (config_.uart.baud * seconds);
}

}  // namespace taverlin::tools
