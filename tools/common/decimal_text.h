// An unsigned decimal of at most ten digits, as commands write counts,
// identifier words and periods: "4096" -> 4096; "", "-1", "1e3" and
// values above `limit` are refused. Ten digits cannot overflow 64 bits.
#pragma once

#include <cstdint>
#include <string_view>

namespace taverlin::tools {

inline bool ParseDecimal(std::string_view word, uint64_t limit, uint64_t& value) {
    if (word.empty() || word.size() > 10) return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value <= limit;
}

}  // namespace taverlin::tools
