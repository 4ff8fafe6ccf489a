// Narrow text given by the application, turned into 16-bit wide text.
#pragma once

#include <cstddef>
#include <string>

namespace taverlin::platform {

// Converts `length` bytes, ending early at the first NUL byte. Windows reads
// them in the code page of the process's file functions (ANSI or OEM); POSIX
// reads UTF-8 and turns each invalid sequence into U+FFFD.
std::u16string NarrowToWide(const char* bytes, size_t length);

}  // namespace taverlin::platform
