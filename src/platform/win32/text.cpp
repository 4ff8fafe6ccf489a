// Narrow text on Windows: the code page that the process's file functions
// use, so a path converts as the system would convert it.
#include "platform/text.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace taverlin::platform {

std::u16string NarrowToWide(const char* bytes, size_t length) {
    const size_t end = static_cast<size_t>(std::find(bytes, bytes + length, '\0') - bytes);
    if (end == 0 || end > INT_MAX) return std::u16string();

    const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int count = static_cast<int>(end);
    const int units = MultiByteToWideChar(code_page, 0, bytes, count, nullptr, 0);
    if (units <= 0) return std::u16string();
    std::u16string wide(static_cast<size_t>(units), u'\0');
    MultiByteToWideChar(code_page, 0, bytes, count, reinterpret_cast<wchar_t*>(&wide[0]), units);
    return wide;
}

}  // namespace taverlin::platform
