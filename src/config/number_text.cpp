#include "config/number_text.h"

namespace taverlin {

namespace {

// The white space of the C locale. Values come from 8-bit text, so other
// scripts' spaces would only appear through an unusual code page.
bool IsWhiteSpace(char16_t unit) {
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

}  // namespace

bool ParseDecimal(const std::u16string& text, uint32_t& number) {
    size_t at = 0;
    while (at < text.size() && IsWhiteSpace(text[at])) ++at;
    const bool negative = at < text.size() && text[at] == u'-';
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) ++at;
    if (at == text.size() || !IsDigit(text[at])) return false;

    uint64_t magnitude = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[at] - u'0');
        if (magnitude > UINT32_MAX) return false;
    }
    const uint32_t value = static_cast<uint32_t>(magnitude);
    number = negative ? 0u - value : value;
    return true;
}

std::u16string DecimalText(uint32_t number) {
    std::u16string reversed;
    do {
        reversed.push_back(static_cast<char16_t>(u'0' + number % 10));
        number /= 10;
    } while (number != 0);
    return std::u16string(reversed.rbegin(), reversed.rend());
}

}  // namespace taverlin
