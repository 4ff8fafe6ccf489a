#include "config/ansi_to_wide.h"

#include "platform/text.h"

namespace taverlin {

std::u16string AnsiToWide(const char* bytes, uint32_t length) {
    // A record without bytes is refused as empty text: an empty path fails
    // to open and an empty text holds no section, so the load reports 0.
    if (bytes == nullptr) return std::u16string();
    return platform::NarrowToWide(bytes, length);
}

}  // namespace taverlin
