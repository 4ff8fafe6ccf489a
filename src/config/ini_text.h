// The two text operations of the INI parser, on stretches of one text so
// that parsing copies nothing but the names and values it keeps: cutting at
// one code unit and trimming spaces.
#pragma once

#include <cstddef>
#include <string>

namespace taverlin {

// The code units [begin, end) of a text.
struct TextSpan {
    size_t begin = 0;
    size_t end = 0;

    bool empty() const { return begin == end; }
    std::u16string Copy(const std::u16string& text) const { return text.substr(begin, end - begin); }
};

// The piece of `text` from `from` to the next `separator` before `limit` (or
// to `limit`), without the line feeds that open it. n separators give n + 1
// pieces; the next one starts one past this one's end, while that end is
// below `limit`. So CR LF text cut at CR gives lines without their LF.
//   u"a\r\nb" at '\r' -> u"a", u"b"     u"" -> u""
//   u"a=b=c" at '='   -> u"a", u"b", u"c"
TextSpan NextPiece(const std::u16string& text, size_t from, size_t limit, char16_t separator);

// `span` without its leading and trailing spaces (U+0020 only; tabs and line
// breaks stay).
//   u"  [UART] " -> u"[UART]"     u"\tbaud " -> u"\tbaud"
TextSpan TrimSpaces(const std::u16string& text, TextSpan span);

}  // namespace taverlin
