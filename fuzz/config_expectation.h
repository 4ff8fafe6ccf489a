// What a configuration load must leave behind, worked out from the parsed
// document key by key, for the configuration fuzz targets to compare with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/converter_config.h"

namespace taverlin::fuzz {

// Each byte as one code unit by sign extension: 41 -> U+0041, EF -> U+FFEF.
std::u16string WidenBytes(const uint8_t* bytes, size_t count);

// Each pair of bytes as one code unit, low byte first; an odd last byte is
// dropped.
std::u16string PairBytes(const uint8_t* bytes, size_t count);

// The load of `text` onto `record`: the sections UART, CAN and FORWARD in
// that order, each key its value or its default, until a section is missing
// or a value is not a number. Returns the load's result (1 when all three
// sections were read); `record` holds what the load must leave.
int ExpectedLoad(const std::u16string& text, ConverterConfig& record);

// A record whose every field differs from its default, to see which groups
// a load leaves untouched.
ConverterConfig NonDefaultConfig();

bool SameConfig(const ConverterConfig& a, const ConverterConfig& b);

}  // namespace taverlin::fuzz
