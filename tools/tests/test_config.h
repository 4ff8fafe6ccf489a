// Converter settings for the tables, named by what they change.
#pragma once

#include <cstdint>

#include "config/converter_config.h"

namespace taverlin::sim {

// Settings{} on its own gives mode 1 and identifier 0x123.
struct Settings {
    uint16_t mode = 1;
    uint16_t type = 0;  // CAN/type
    uint16_t brs = 1;   // CAN/brs_flag
    uint16_t format = 0;
    uint32_t can_id = 0x123;
    uint16_t info = 0;  // FORWARD/can_info_enable
    uint16_t id_len = 2;
    uint16_t id_offset = 0;
};

// Copies just these eight values; the rest of the ConverterConfig keeps its default-constructed
// state, so a new setting needs both a member above and an assignment here.
inline ConverterConfig Config(const Settings& s) {
    ConverterConfig config;
    config.forward.mode = s.mode;
    config.can.type = s.type;
    config.can.brs_flag = s.brs;
    config.can.format = s.format;
    config.can.can_id = s.can_id;
    config.forward.can_info_enable = s.info;
    config.forward.can_id_len = s.id_len;
    config.forward.can_id_offset = s.id_offset;
    return config;
}

}  // namespace taverlin::sim
