// Narrow text is UTF-8 here: decoded to UTF-16, each ill-formed sequence
// (its longest valid-looking start) becoming one U+FFFD.
#include "platform/text.h"

#include <algorithm>
#include <cstdint>

namespace taverlin::platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

struct LeadByte {
    int continuations;      // bytes that must follow; -1: not a lead byte
    uint32_t bits;          // the lead's payload
    uint8_t second_low;     // allowed range of the first continuation, which
    uint8_t second_high;    // excludes overlong forms, surrogates and > U+10FFFF
};

LeadByte Classify(uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {1, byte & 0x1Fu, 0x80, 0xBF};
    if (byte == 0xE0) return {2, 0x0, 0xA0, 0xBF};
    if (byte == 0xED) return {2, 0xD, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {2, byte & 0x0Fu, 0x80, 0xBF};
    if (byte == 0xF0) return {3, 0x0, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {3, byte & 0x07u, 0x80, 0xBF};
    if (byte == 0xF4) return {3, 0x4, 0x80, 0x8F};
    return {-1, 0, 0, 0};
}

void AppendCodePoint(uint32_t code_point, std::u16string& wide) {
    if (code_point < 0x10000) {
        wide.push_back(static_cast<char16_t>(code_point));
        return;
    }
    const uint32_t offset = code_point - 0x10000;
    wide.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
    wide.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

}  // namespace

std::u16string NarrowToWide(const char* bytes, size_t length) {
    const size_t end = static_cast<size_t>(std::find(bytes, bytes + length, '\0') - bytes);
    const auto* in = reinterpret_cast<const uint8_t*>(bytes);

    // UTF-8 never needs more UTF-16 code units than bytes: one allocation,
    // instead of a doubling string that briefly holds two copies.
    std::u16string wide;
    wide.reserve(end);
    size_t at = 0;
    while (at < end) {
        const uint8_t lead = in[at++];
        if (lead < 0x80) {
            wide.push_back(lead);
            continue;
        }
        const LeadByte kind = Classify(lead);
        uint32_t code_point = kind.bits;
        int taken = 0;
        for (; taken < kind.continuations && at < end; ++taken, ++at) {
            const uint8_t low = taken == 0 ? kind.second_low : 0x80;
            const uint8_t high = taken == 0 ? kind.second_high : 0xBF;
            if (in[at] < low || in[at] > high) break;
            code_point = (code_point << 6) | (in[at] & 0x3Fu);
        }
        // A byte that breaks the sequence is not consumed: it starts the next.
        AppendCodePoint(taken == kind.continuations ? code_point : kReplacement, wide);
    }
    return wide;
}

}  // namespace taverlin::platform
