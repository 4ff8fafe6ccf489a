// The two text operations of the INI parser: splitting at one code unit and
// trimming spaces.
#pragma once

#include <string>
#include <vector>

namespace taverlin {

// Cuts `text` at every `separator`; n separators give n + 1 pieces, the last
// one possibly empty. Line feeds at the start of a piece are dropped, so
// splitting CR LF text at CR gives lines without their LF.
//   u"a\r\nb" at '\r' -> {u"a", u"b"}     u"" -> {u""}
//   u"a=b=c" at '='   -> {u"a", u"b", u"c"}
std::vector<std::u16string> SplitText(const std::u16string& text, char16_t separator);

// Removes leading and trailing spaces (U+0020) only; tabs and line breaks stay.
//   u"  [UART] " -> u"[UART]"     u"\tbaud " -> u"\tbaud"
std::u16string TrimSpaces(const std::u16string& text);

}  // namespace taverlin
