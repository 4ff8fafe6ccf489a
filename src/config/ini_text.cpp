#include "config/ini_text.h"

namespace taverlin {

std::vector<std::u16string> SplitText(const std::u16string& text, char16_t separator) {
    std::vector<std::u16string> pieces(1);
    bool at_piece_start = true;
    for (const char16_t unit : text) {
        if (unit == separator) {
            pieces.emplace_back();
            at_piece_start = true;
        } else if (!(at_piece_start && unit == u'\n')) {
            pieces.back().push_back(unit);
            at_piece_start = false;
        }
    }
    return pieces;
}

std::u16string TrimSpaces(const std::u16string& text) {
    const size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos) return std::u16string();
    const size_t last = text.find_last_not_of(u' ');
    return text.substr(first, last - first + 1);
}

}  // namespace taverlin
