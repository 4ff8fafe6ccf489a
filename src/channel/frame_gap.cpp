#include "channel/frame_gap.h"

#include "channel/character_time.h"

namespace taverlin {

uint32_t UartFrameGapMs(const ConverterConfig& config) {
    if (config.forward.uart_frame_timeout > 0) return config.forward.uart_frame_timeout;
    const UartSettings& uart = config.uart;
    // The gap counts UART/databit and UART/stopbit by their configured
    // numbers, not as the port opens them (stop bits 3 count 3 here, one on
    // the line); LineCharacterBits has the line's count.
    const uint32_t bits = CharacterBits(uart.databit, uart.parity != 0, uart.stopbit);
    // A baud rate of 0 cannot open a port; treat it as an endless character
    // time rather than divide by zero.
    if (uart.baud == 0) return 1000000000;
    // One character in whole milliseconds, truncated, never below 1.
    const uint32_t character_ms = static_cast<uint32_t>(uint64_t{bits} * 1000 / uart.baud);
    return character_ms > 1 ? character_ms : 1;
}

}  // namespace taverlin
