/*
 * Hints at line ends when a file has LF but no CR; an unreadable file reads as empty and gives no
 * hint.
 */
#include "common/ini_hint.h"

#include <fstream>
#include <iterator>

namespace taverlin::tools {

std::string IniFileHint(const std::string& path) {
    // Text mode on Windows would drop the CRs.
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (text.find('\n') != std::string::npos && text.find('\r') == std::string::npos)
        return " (its lines end in LF only: the converter's INI files need CR LF line ends, "
               "e.g. sed -i 's/$/\\r/' FILE)";
    return "";
}

}  // namespace taverlin::tools
