#include "channel/frame_gap.h"

namespace taverlin {

uint32_t UartFrameGapMs(const ConverterConfig& config) {
    if (config.forward.uart_frame_timeout > 0) return config.forward.uart_frame_timeout;
    const UartSettings& uart = config.uart;
    // Start bit, data bits, the parity bit when there is one, the stop bits
    // as configured (also a value that opens the port with one stop bit).
    const double bits = uart.databit + 1.0 + (uart.parity != 0 ? 1.0 : 0.0) + uart.stopbit;
    // A baud rate of 0 cannot open a port; treat it as an endless character
    // time rather than divide by zero.
    double character_ms = uart.baud ? bits * 1000.0 / uart.baud : 1.0e9;
    if (!(character_ms > 1.0)) character_ms = 1.0;
    if (character_ms > 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(character_ms);
}

}  // namespace taverlin
