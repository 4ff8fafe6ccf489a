// termios2 takes the baud rate as a number, so no table of speed codes is
// needed. Its header cannot be combined with <termios.h>, hence a file of
// its own.
#include "sim/device_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "platform/serial_line.h"

namespace taverlin::sim {
namespace {

// Leaves `flag` untouched for any other size, and the false makes ApplyDeviceSettings stop.
bool CharacterSize(uint16_t bits, tcflag_t& flag) {
    switch (bits) {
        case 5: flag = CS5; return true;
        case 6: flag = CS6; return true;
        case 7: flag = CS7; return true;
        case 8: flag = CS8; return true;
    }
    return false;
}

bool ParityFlags(uint16_t parity, tcflag_t& flags) {
    switch (parity) {
        case platform::kParityNone: flags = 0; return true;
        case platform::kParityOdd: flags = PARENB | PARODD; return true;
        case platform::kParityEven: flags = PARENB; return true;
        // CMSPAR turns the parity bit into a constant: with PARODD it is mark, without it space.
        case platform::kParityMark: flags = PARENB | PARODD | CMSPAR; return true;
        case platform::kParitySpace: flags = PARENB | CMSPAR; return true;
    }
    return false;
}

}  // namespace

bool ApplyDeviceSettings(int fd, const UartSettings& uart, std::string& error) {
    tcflag_t size = 0;
    tcflag_t parity = 0;
    // Checked before the device is touched, so a rejected setting leaves the line as it was;
    // `uart.stopbit` is not checked, and any value but 2 gives one stop bit.
    if (uart.baud == 0 || !CharacterSize(uart.databit, size) || !ParityFlags(uart.parity, parity)) {
        error = "UART settings out of range (baud, databit 5-8, parity 0-4)";
        return false;
    }
    termios2 settings{};
    // Reading first keeps the driver's values in fields not set below, and fails on a descriptor
    // that is no terminal.
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        error = std::string("not a serial device: ") + std::strerror(errno);
        return false;
    }
    settings.c_iflag = 0;
    settings.c_oflag = 0;
    settings.c_lflag = 0;
    // Assigned whole, so hardware flow control left on by an earlier user is cleared. BOTHER, for
    // output and shifted for input, makes the driver read the numeric speeds below.
    settings.c_cflag = CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT) | size | parity |
                       (uart.stopbit == 2 ? CSTOPB : 0);
    settings.c_ispeed = uart.baud;
    settings.c_ospeed = uart.baud;
    // With both zero, a read returns at once, even with no bytes.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &settings) != 0) {
        error = std::string("the driver refuses the UART settings: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace taverlin::sim
