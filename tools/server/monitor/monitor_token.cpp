#include "server/monitor/monitor_token.h"

#include <cstdint>
#include <fstream>

#include "server/monitor/system_random.h"

namespace taverlin::server::monitor {
namespace {

constexpr size_t kLongestToken = 256;

// The characters a URL carries as they are (RFC 3986's unreserved).
bool UrlSafe(const std::string& text) {
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_' || c == '~'))
            return false;
    return true;
}

bool ReadToken(const std::string& path, std::string& token, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file) {
        error = "--http-token-file: cannot read '" + path + "'";
        return false;
    }
    if (!std::getline(file, line)) line.clear();
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty()) {
        error = "--http-token-file: '" + path + "' holds no token on its first line";
        return false;
    }
    if (line.size() > kLongestToken || !UrlSafe(line)) {
        error = "--http-token-file: the token in '" + path + "' must be 1-256 letters, digits, '-', '.', '_' or '~'";
        return false;
    }
    token = line;
    return true;
}

}  // namespace

bool MakeToken(const std::string& path, std::string& token, std::string& error) {
    if (!path.empty()) return ReadToken(path, token, error);
    uint8_t bytes[kTokenBytes];
    if (!SystemRandom(bytes, sizeof bytes, error)) return false;
    static const char kDigits[] = "0123456789abcdef";
    token.clear();
    for (uint8_t byte : bytes) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 15];
    }
    return true;
}

}  // namespace taverlin::server::monitor
