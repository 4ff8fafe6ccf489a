/*
 * Reads a PORT argument as a number with or without the COM prefix, or takes a word with a slash
 * as a device path unchecked.
 */
#include "cli/port_name.h"

namespace taverlin::tools {
namespace {

constexpr uint32_t kPortCount = 32;

bool StartsWithCom(std::string_view text) {
    if (text.size() < 3) return false;
    const std::string_view upper = "COM";
    for (size_t i = 0; i < upper.size(); ++i) {
        const char c = text[i];
        // Each letter may have either case, so "CoM3" passes too.
        if (c != upper[i] && c != static_cast<char>(upper[i] - 'A' + 'a')) return false;
    }
    return true;
}

}  // namespace

bool ParsePortName(std::string_view text, uint32_t& index, std::string* error) {
    std::string_view digits = text;
    if (StartsWithCom(digits)) digits.remove_prefix(3);
    uint32_t value = 0;
    // Two digits at most, so "003" is refused although its value would fit.
    bool valid = !digits.empty() && digits.size() <= 2;
    for (char c : digits) {
        if (c < '0' || c > '9') valid = false;
        // Runs on after a bad character; the value is then meaningless, but valid is already
        // false. "31" gives 3, then 31.
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!valid || value >= kPortCount) {
        if (error) *error = "port '" + std::string(text) + "' is not COM0-COM31 (give 3 or COM3)";
        return false;
    }
    // Reached only by a valid port, so an error leaves the caller's index alone.
    index = value;
    return true;
}

bool ParsePortOrDevice(std::string_view text, uint32_t& index, std::string& device, std::string* error) {
    if (text.find('/') == std::string_view::npos) {
        device.clear();
        return ParsePortName(text, index, error);
    }
    index = 0;
    device = std::string(text);
    return true;
}

}  // namespace taverlin::tools
