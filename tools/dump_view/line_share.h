// The share of the UART's time that received frames take: each frame costs
// the bytes the converter sends for it in the configured mode (the
// converter model's own encoding), each byte the character bits the port
// is opened with, against UART/baud.
//   FormatConversion, 115200 baud, 8N1: 1000 classic frames in one second
//   -> 13 bytes x 10 bits x 1000 / 115200 = 11.3 %
#pragma once

#include <cstdint>

#include "common/bus_frame.h"
#include "config/converter_config.h"
#include "sim/converter_codec.h"

namespace taverlin::tools {

class LineShare {
public:
    explicit LineShare(const ConverterConfig& config);

    // Adds the line bytes of one received frame. Modbus segments cost
    // nothing until the last one, which brings the whole message.
    void Add(const BusFrame& frame);

    uint64_t bytes() const { return bytes_; }
    // Percent of the line's capacity that `bytes` line bytes take in
    // `seconds` (above 0).
    double Percent(uint64_t bytes, double seconds) const;
    // The line bytes one second carries.
    uint64_t BytesPerSecond() const { return character_bits_ == 0 ? 0 : config_.uart.baud / character_bits_; }
    uint32_t baud() const { return config_.uart.baud; }

private:
    ConverterConfig config_;
    uint32_t character_bits_;
    sim::ModbusAssembly classic_;
    sim::ModbusAssembly fd_;
    uint64_t bytes_ = 0;
};

}  // namespace taverlin::tools
