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
    if (!ParseHex(word, 8, value)) {
        error = "malformed identifier '" + std::string(word) + "'";
        return false;
    }
    // Fewer digits name a standard identifier, as socketcand reads them; one
    // above 7FF can only be extended, which python-can 4.1 writes without
    // leading zeros: taken as extended rather than refused.
    if (word.size() < 8) {
        id = value > tools::kStandardIdMask ? value | tools::kIdExtended : value;
        return true;
    }
    // SocketCAN's own extended flag, bit 31, as SavvyCAN sends it, says
    // what the eight digits say already.
    value &= ~tools::kIdExtended;
    if (value > tools::kExtendedIdMask) {
        error = "malformed identifier '" + std::string(word) + "' (29 bits, and bit 31 for extended)";
        return false;
    }
    id = value | tools::kIdExtended;
    return true;
}

namespace {

// A byte written as a negative number, as a signed char: "-1" -> FF,
// "-80" -> 80.
bool ParseNegativeByte(std::string_view word, uint32_t& byte) {
    uint32_t magnitude = 0;
    if (word.size() < 2 || !ParseHex(word.substr(1), 2, magnitude) || magnitude == 0 || magnitude > 0x80)
        return false;
    byte = 0x100 - magnitude;
    return true;
}

}  // namespace

bool ParseData(const std::vector<std::string_view>& words, size_t from, size_t capacity, tools::BusFrame& frame,
               std::string& error) {
    size_t count = 0;
    const auto put = [&](uint32_t byte) {
        if (count == capacity) {
            error = "more than " + std::to_string(capacity) + " data bytes";
            return false;
        }
        frame.data[count++] = static_cast<uint8_t>(byte);
        return true;
    };
    for (size_t w = from; w < words.size(); ++w) {
        const std::string_view word = words[w];
        uint32_t byte = 0;
        if (!word.empty() && word.front() == '-') {
            if (!ParseNegativeByte(word, byte)) {
                error = "malformed data byte '" + std::string(word) + "' (-1 to -80 for FF to 80)";
                return false;
            }
            if (!put(byte)) return false;
            continue;
        }
        const size_t step = word.size() <= 2 ? word.size() : 2;
        for (size_t i = 0; i < word.size(); i += step) {
            if ((word.size() > 2 && word.size() % 2 != 0) || !ParseHex(word.substr(i, step), 2, byte)) {
                error = "malformed data byte '" + std::string(word) + "'";
                return false;
            }
            if (!put(byte)) return false;
        }
    }
    frame.len = static_cast<uint8_t>(count);
    return true;
}

}  // namespace taverlin::socketcand
