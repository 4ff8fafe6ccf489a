/*
 * Splits at the last colon and sets both outputs once host and port have passed their checks.
 */
#include "common/host_port.h"

namespace taverlin::tools {

bool ParseHostPort(const std::string& text, std::string& host, uint16_t& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string name = text.substr(0, colon);
    // "[::1]" becomes "::1"; "[]" is too short and is refused by the next test.
    if (name.front() == '[' && name.back() == ']' && name.size() > 2)
        name = name.substr(1, name.size() - 2);
    else if (name.find_first_of("[]:") != std::string::npos)
        return false;  // an IPv6 address needs its brackets
    const std::string digits = text.substr(colon + 1);
    // At most five digits reach stoul, so it cannot throw.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long number = std::stoul(digits);
    if (number > 65535) return false;
    host = name;
    port = static_cast<uint16_t>(number);
    return true;
}

}  // namespace taverlin::tools
