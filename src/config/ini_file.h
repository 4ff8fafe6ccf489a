// Reading a configuration file into wide text.
#pragma once

#include <cstdint>
#include <string>

namespace taverlin {

// Files larger than this are refused; so are empty ones.
constexpr uint32_t kMaxIniFileBytes = 0xFFFFF;  // 1 MiB - 1

// Reads the whole file at `path` (1 to kMaxIniFileBytes bytes) in one read.
// The text stops at the first NUL byte, and every byte becomes one code unit
// by sign extension (0x41 -> U+0041, 0xEF -> U+FFEF): no code page applies, so
// a byte-order mark never matches a name. False, with `text` untouched, when
// the file cannot be opened, sized or fully read, or its size is out of range.
bool ReadIniFile(const std::u16string& path, std::u16string& text);

}  // namespace taverlin
