// A hint for an INI file that the library refuses: its parser splits lines
// at carriage returns, so a file with LF-only line ends reads as one line
// and none of its sections is found.
#pragma once

#include <string>

namespace taverlin::tools {

// " (...)" to append to the error message, or empty when nothing stands out.
std::string IniFileHint(const std::string& path);

}  // namespace taverlin::tools
