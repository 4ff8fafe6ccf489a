// The library's copy of the converter's settings: serial line (UART), CAN
// side (CAN) and conversion (FORWARD). Every field bears the name of its INI
// key. Loads change the record group by group, in the order UART, CAN,
// FORWARD; a group whose section is missing stops the load.
#pragma once

#include <cstdint>
#include <string>

namespace taverlin {

class ConfigDocument;

// The value of FORWARD/mode. Any other value converts nothing.
enum class ForwardMode : uint16_t {
    kTransparent = 1,
    kTransparentWithId = 2,
    kFormatConversion = 3,
    kModbus = 4,
};

struct UartSettings {
    uint32_t baud = 115200;
    uint16_t databit = 8;
    uint16_t stopbit = 1;
    uint16_t parity = 0;
    uint16_t mode = 0;
};

struct CanSettings {
    uint32_t can_id = 0;
    uint16_t type = 0;  // 0 classic CAN, anything else CAN FD
    uint16_t brs_flag = 1;
    uint16_t standard = 0;
    uint16_t format = 0;  // bit 0: extended identifiers
    uint16_t term_res = 1;
};

struct ForwardSettings {
    uint16_t mode = 0;
    uint16_t direction = 0;
    uint16_t uart_frame_timeout = 2;  // ms
    uint16_t can_info_enable = 0;
    uint16_t can_id_enable = 0;
    uint16_t can_id_len = 2;
    uint16_t can_id_offset = 0;
    uint16_t can_timeout = 0;
};

// Section readers: true when the section exists and the group now holds its
// values (defaults for missing keys); false when the section is missing (the
// group is untouched) or a value is not a number (the fields before it hold
// their new values, the rest are untouched).
bool ReadUartSection(const ConfigDocument& document, UartSettings& uart);
bool ReadCanSection(const ConfigDocument& document, CanSettings& can);
bool ReadForwardSection(const ConfigDocument& document, ForwardSettings& forward);

struct ConverterConfig {
    UartSettings uart;
    CanSettings can;
    ForwardSettings forward;

    // 1 when UART, CAN and FORWARD were all read, else 0.
    int LoadFromText(const std::u16string& text);
    // 0 when the file cannot be read (the record is untouched), else as
    // LoadFromText on its text.
    int LoadFromFile(const std::u16string& path);
};

}  // namespace taverlin
