/*
 * Walks the UTF-16 units in order, joins each surrogate pair into one code point and appends its
 * one to four UTF-8 bytes, stopping at the first unpaired surrogate.
 */
#include "platform/posix/utf8_path.h"

#include <cstdint>

namespace taverlin::platform {

namespace {

void AppendUtf8(uint32_t code_point, std::string& out) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace

// False for a lone surrogate: no UTF-8 name corresponds to it.
bool ToUtf8(const std::u16string& wide, std::string& out) {
    for (size_t at = 0; at < wide.size(); ++at) {
        const uint32_t unit = wide[at];
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < wide.size() && wide[at + 1] >= 0xDC00 &&
            wide[at + 1] <= 0xDFFF) {
            // The pre-increment consumes the low half, so the loop then moves on past the pair.
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
            AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (wide[++at] - 0xDC00u), out);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Bytes of the units before this one stay in `out`, so after false it may hold a
            // truncated name.
            return false;
        } else {
            AppendUtf8(unit, out);
        }
    }
    return true;
}


}  // namespace taverlin::platform
