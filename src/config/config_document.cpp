#include "config/config_document.h"

#include <utility>
#include <vector>

#include "config/ini_text.h"

namespace taverlin {

namespace {

bool IsHeader(const std::u16string& line) {
    return !line.empty() && line.front() == u'[' && line.back() == u']';
}

}  // namespace

void ConfigDocument::Parse(const std::u16string& text) {
    sections_.clear();
    const std::vector<std::u16string> lines = SplitText(text, u'\r');
    size_t next = 0;
    while (next < lines.size()) {
        const std::u16string header = TrimSpaces(lines[next++]);
        if (!IsHeader(header)) continue;

        // The body ends only at a header written without surrounding spaces;
        // an indented header is read as an entry of the current section.
        Section section;
        for (; next < lines.size() && !IsHeader(lines[next]); ++next) {
            const std::u16string& line = lines[next];
            if (line.empty()) continue;
            const std::vector<std::u16string> pieces = SplitText(line, u'=');
            section[TrimSpaces(pieces[0])] = pieces.size() > 1 ? pieces[1] : std::u16string();
        }
        sections_[header.substr(1, header.size() - 2)] = std::move(section);
    }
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
