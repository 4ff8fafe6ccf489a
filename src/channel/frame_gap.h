// The UART frame gap: the silence after which the converter, and the
// library's reads, take a burst as ended.
//   FORWARD/uart_frame_timeout 50              -> 50 ms whatever the line
//   timeout 0, 9600 baud 8N1 (10 bits)          -> 1 ms (1.04 truncated)
//   timeout 0, 1200 baud 7 data, parity, 2 stop -> 9 ms (9.17 truncated)
//   timeout 0, 115200 baud 8N1                  -> 1 ms (never below 1)
#pragma once

#include <cstdint>

#include "config/converter_config.h"

namespace taverlin {

uint32_t UartFrameGapMs(const ConverterConfig& config);

}  // namespace taverlin
