/*
 * Cuts a message's text into words and turns those words into an identifier or data bytes. The
 * words are views into the caller's text, so that text must outlive them. Both parsers stop at the
 * first bad word with a message in `error`, and then leave `id` and `frame.len` as they were.
 */
#include "socketcand/fields.h"

namespace taverlin::socketcand {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !IsSpace(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

bool ParseIdentifier(std::string_view word, uint32_t& id, std::string& error) {
    uint32_t value = 0;
    if (!ParseHex(word, 8, value) || value > tools::kExtendedIdMask) {
        error = "malformed identifier '" + std::string(word) + "'";
        return false;
    }
    id = (word.size() == 8 || value > tools::kStandardIdMask) ? (value | tools::kIdExtended) : value;
    return true;
}

bool ParseData(const std::vector<std::string_view>& words, size_t from, size_t capacity, tools::BusFrame& frame,
               std::string& error) {
    size_t count = 0;
    for (size_t w = from; w < words.size(); ++w) {
        const std::string_view word = words[w];
        // A word of one or two digits is taken in one step, so "1" gives 01; "AABB" is cut into AA
        // and BB. An empty word adds no byte.
        const size_t step = word.size() <= 2 ? word.size() : 2;
        for (size_t i = 0; i < word.size(); i += step) {
            uint32_t byte = 0;
            if ((word.size() > 2 && word.size() % 2 != 0) || !ParseHex(word.substr(i, step), 2, byte)) {
                error = "malformed data byte '" + std::string(word) + "'";
                return false;
            }
            // Checked before the write, so the byte past `capacity` is refused rather than stored.
            if (count == capacity) {
                error = "more than " + std::to_string(capacity) + " data bytes";
                return false;
            }
            frame.data[count++] = static_cast<uint8_t>(byte);
        }
    }
    frame.len = static_cast<uint8_t>(count);
    return true;
}

}  // namespace taverlin::socketcand
