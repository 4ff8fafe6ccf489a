/*
 * Writes strings and numbers as JSON text for the feed's messages.
 */
#include "server/monitor/json_text.h"

#include <cmath>
#include <cstdio>

namespace taverlin::server::monitor {

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Compared unsigned, so that UTF-8 bytes from 0x80 up are copied as they are and not taken
        // for control characters.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string JsonNumber(double value) {
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(value)) return "0";
    char text[32];
    // Six significant digits: 1234567 becomes 1.23457e+06, which is still valid JSON.
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace taverlin::server::monitor
