// Line settings of a serial device from the UART section: any baud rate the
// driver accepts, UART/databit 5-8, UART/parity 0 none, 1 odd, 2 even,
// 3 mark, 4 space, UART/stopbit 2 for two stop bits, else one; raw mode, no
// flow control.
#pragma once

#include <string>

#include "config/converter_config.h"

namespace taverlin::sim {

// False with a message in `error` when the settings are out of range or the
// driver refuses them.
bool ApplyDeviceSettings(int fd, const UartSettings& uart, std::string& error);

}  // namespace taverlin::sim
