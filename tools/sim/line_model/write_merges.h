// Which of the library's writes the converter joins to the burst before.
// The converter ends a burst from the library at the UART frame gap; a
// write whose first byte crosses the line before the burst before it has
// ended becomes part of it, and in the modes that a silence delimits the
// converter decodes the two as one frame. The model sees the writes only
// as bytes appearing on the line: whenever more bytes wait than the last
// look left waiting, a write has come, and its first byte is the one
// behind those. Two writes between one look and the next count as one.
//   look 13 -> a write at byte 0; take 6, a new burst; look 20 -> a write at
//   byte 13; take 14 -> merged 1 (it crossed back to back)
#pragma once

#include <cstdint>
#include <deque>

namespace taverlin::sim {

class WriteMerges {
public:
    // `waiting` bytes wait on the line now.
    void Looked(uint64_t waiting);
    // `count` bytes were taken from the line; `joined` when the first of
    // them went into a burst that had not yet ended.
    void Took(uint64_t count, bool joined);
    uint64_t merged() const { return merged_; }

private:
    uint64_t taken_ = 0;       // bytes taken since the start
    uint64_t left_ = 0;        // bytes the last look saw, less those taken since
    std::deque<uint64_t> starts_;  // where each write not yet taken begins
    uint64_t merged_ = 0;
};

}  // namespace taverlin::sim
