// Wide (UTF-16) names turned into the UTF-8 names of the file system.
#pragma once

#include <string>

namespace taverlin::platform {

// Appends the UTF-8 form of `wide` to `out`; false for a lone surrogate,
// which no UTF-8 name corresponds to.
bool ToUtf8(const std::u16string& wide, std::string& out);

}  // namespace taverlin::platform
