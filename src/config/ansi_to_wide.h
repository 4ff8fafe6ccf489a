// The bytes of a ReferenceData record (a file path or INI text) as wide text.
#pragma once

#include <cstdint>
#include <string>

namespace taverlin {

// Converts `length` bytes in the code page of the process's file functions
// (UTF-8 on POSIX); a NUL among them ends the text. Length 0, or no bytes at
// all, gives empty text.
std::u16string AnsiToWide(const char* bytes, uint32_t length);

}  // namespace taverlin
