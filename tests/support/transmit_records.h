// Helpers for the transmit tables: records to send and the settings that
// shape their encoding.
#pragma once

#include <cstdint>

#include "frame/records.h"
#include "config/converter_config.h"
#include "support/received_frames.h"

namespace taverlin::test {

// The value in every data slot past the bytes a helper is given, so that an
// encoder that reads beyond what it should shows it in its output.
constexpr uint8_t kUnusedSlot = 0xEE;

// A record with `data` in its first slots; transmit_type is 0.
TransmitRecord ClassicRecord(uint32_t id, uint8_t dlc, const Bytes& data);
FdTransmitRecord FdRecord(uint32_t id, uint8_t len, uint8_t flags, const Bytes& data);

// Defaults everywhere but FORWARD/mode, can_id_len and can_id_offset.
ConverterConfig ForwardConfig(uint16_t mode, uint16_t can_id_len = 2, uint16_t can_id_offset = 0);

}  // namespace taverlin::test
