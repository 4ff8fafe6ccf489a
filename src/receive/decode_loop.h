// The loop that cuts a read chunk into frames with a frame taker: front to
// back, each frame starting where the previous one ended, until the chunk
// is used up or the taker declines the rest, which is then dropped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace taverlin {

// `take(bytes, count)` returns the bytes consumed by the frame at `bytes`,
// at most `count`, or 0 to decline.
template <typename Taker>
void RunDecodeLoop(const uint8_t* bytes, size_t count, Taker take) {
    size_t position = 0;
    while (position < count) {
        const size_t consumed = take(bytes + position, count - position);
        if (consumed == 0) return;
        position += consumed;
    }
}

}  // namespace taverlin
