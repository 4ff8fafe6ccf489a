/*
 * Loads a configuration file in a single read and widens its bytes, handing the text over only
 * after every check has passed.
 */
#include "config/ini_file.h"

#include <utility>
#include <vector>

#include "platform/file.h"

namespace taverlin {

bool ReadIniFile(const std::u16string& path, std::u16string& text) {
    platform::ReadOnlyFile file;
    uint64_t size = 0;
    if (!file.Open(path) || !file.Size(size)) return false;
    if (size < 1 || size > kMaxIniFileBytes) return false;

    const uint32_t length = static_cast<uint32_t>(size);
    // The extra zero byte ends the widening loop when the file holds no NUL of its own.
    std::vector<char> bytes(length + 1, '\0');
    uint32_t got = 0;
    if (!file.Read(bytes.data(), length, got) || got < length) return false;

    std::u16string wide;
    for (size_t at = 0; bytes[at] != '\0'; ++at) {
        const auto byte = static_cast<signed char>(bytes[at]);
        wide.push_back(static_cast<char16_t>(static_cast<int16_t>(byte)));
    }
    text = std::move(wide);
    return true;
}

}  // namespace taverlin
