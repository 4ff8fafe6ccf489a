/*
 * Turns a frame id into big-endian bytes and then pads or cuts them to a requested width, working
 * on values without allocating.
 */
#include "transmit/identifier_bytes.h"

#include <algorithm>

namespace taverlin {

IdBytes IdentifierBytes(uint32_t id) {
    IdBytes result;
    if ((id & 0x80000000u) != 0) {
        const uint32_t identifier = id & 0x1FFFFFFFu;
        result.bytes = {static_cast<uint8_t>(identifier >> 24), static_cast<uint8_t>(identifier >> 16),
                        static_cast<uint8_t>(identifier >> 8), static_cast<uint8_t>(identifier)};
        result.size = 4;
    } else {
        const uint32_t identifier = id & 0x7FFu;
        result.bytes = {static_cast<uint8_t>(identifier >> 8), static_cast<uint8_t>(identifier), 0, 0};
        // The size leaves the two trailing zeros outside end(), so FitToLength pads in front of 01
        // 23 instead of taking them for identifier bytes.
        result.size = 2;
    }
    return result;
}

IdBytes FitToLength(const IdBytes& bytes, size_t length) {
    IdBytes result;
    // The cap keeps both copies inside the array: a length of 9 gives 4 bytes.
    result.size = std::min(length, IdBytes::kCapacity);
    if (bytes.size >= result.size) {
        // Keep the least significant end.
        std::copy(bytes.end() - result.size, bytes.end(), result.bytes.begin());
    } else {
        // Pad on the most significant side; result.bytes starts zeroed.
        std::copy(bytes.begin(), bytes.end(), result.bytes.begin() + (result.size - bytes.size));
    }
    return result;
}

}  // namespace taverlin
