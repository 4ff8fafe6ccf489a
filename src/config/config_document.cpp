#include "config/config_document.h"

#include <utility>

#include "config/ini_text.h"

namespace taverlin {

namespace {

bool IsHeader(const std::u16string& text, TextSpan line) {
    return line.end - line.begin >= 1 && text[line.begin] == u'[' && text[line.end - 1] == u']';
}

}  // namespace

void ConfigDocument::Parse(const std::u16string& text) {
    sections_.clear();
    // One pass over the lines (cut at CR), copying only names and values:
    // the parse needs little more memory than the document it keeps.
    bool in_section = false;
    std::u16string name;
    Section section;
    for (size_t from = 0;;) {
        const TextSpan line = NextPiece(text, from, text.size(), u'\r');
        if (in_section) {
            // The body ends only at a header written without surrounding
            // spaces; an indented header is read as an entry.
            if (IsHeader(text, line)) {
                sections_[std::move(name)] = std::move(section);
                in_section = false;
            } else if (!line.empty()) {
                const TextSpan key = NextPiece(text, line.begin, line.end, u'=');
                const TextSpan value = key.end < line.end ? NextPiece(text, key.end + 1, line.end, u'=') : TextSpan{};
                section[TrimSpaces(text, key).Copy(text)] = value.Copy(text);
            }
        }
        if (!in_section) {
            const TextSpan header = TrimSpaces(text, line);
            if (IsHeader(text, header)) {
                name = TextSpan{header.begin + 1, header.end - 1}.Copy(text);
                section = Section();
                in_section = true;
            }
        }
        if (line.end >= text.size()) break;
        from = line.end + 1;
    }
    if (in_section) sections_[std::move(name)] = std::move(section);
}

bool ConfigDocument::HasSection(const std::u16string& name) const {
    return sections_.find(name) != sections_.end();
}

std::u16string ConfigDocument::GetValue(const std::u16string& section, const std::u16string& key,
                                        const std::u16string& fallback) const {
    const auto found_section = sections_.find(section);
    if (found_section == sections_.end()) return fallback;
    const auto found_entry = found_section->second.find(key);
    if (found_entry == found_section->second.end()) return fallback;
    return found_entry->second;
}

}  // namespace taverlin
