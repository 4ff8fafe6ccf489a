/*
 * Turns INI text into a map of sections, then answers lookups from it by exact name. Parse fills
 * one pending section at a time and stores it when the next header or the end of the text comes.
 * The maps are ordered by name, so the listings are sorted by the line number kept with each
 * section and entry.
 */
#include "config/config_document.h"

#include <algorithm>
#include <utility>

#include "config/ini_text.h"

namespace taverlin {

namespace {

bool IsHeader(const std::u16string& text, TextSpan line) {
    // A lone bracket cannot pass both tests, so a header spans at least two characters, which
    // Parse relies on when it cuts the brackets off; [] gives the empty name.
    return line.end - line.begin >= 1 && text[line.begin] == u'[' && text[line.end - 1] == u']';
}

std::vector<NameOnLine> InLineOrder(std::vector<NameOnLine> names) {
    std::sort(names.begin(), names.end(),
              [](const NameOnLine& a, const NameOnLine& b) { return a.line < b.line; });
    return names;
}

}  // namespace

void ConfigDocument::Parse(const std::u16string& text) {
    sections_.clear();
    // One pass over the lines (cut at CR), copying only names and values:
    // the parse needs little more memory than the document it keeps.
    bool in_section = false;
    std::u16string name;
    Section section;
    size_t number = 0;
    for (size_t from = 0;;) {
        const TextSpan line = NextPiece(text, from, text.size(), u'\r');
        ++number;
        if (in_section) {
            // The body ends only at a header written without surrounding
            // spaces; an indented header is read as an entry.
            if (IsHeader(text, line)) {
                sections_[std::move(name)] = std::move(section);
                in_section = false;
            } else if (!line.empty()) {
                const TextSpan key = NextPiece(text, line.begin, line.end, u'=');
                // Only a key that ends before the line does has an '=' after it: a=b=c stores b
                // under a.
                const TextSpan value = key.end < line.end ? NextPiece(text, key.end + 1, line.end, u'=') : TextSpan{};
                section.entries[TrimSpaces(text, key).Copy(text)] = Entry{value.Copy(text), number};
            }
        }
        // Not an else: the header that just closed a section must also open the next one, which
        // refills the moved-from name and section.
        if (!in_section) {
            const TextSpan header = TrimSpaces(text, line);
            if (IsHeader(text, header)) {
                name = TextSpan{header.begin + 1, header.end - 1}.Copy(text);
                section = Section();
                section.header_line = number;
                in_section = true;
            }
        }
        if (line.end >= text.size()) break;
        from = line.end + 1;
    }
    // No header follows the last section, so it is stored here.
    if (in_section) sections_[std::move(name)] = std::move(section);
}

bool ConfigDocument::HasSection(const std::u16string& name) const {
    return sections_.find(name) != sections_.end();
}

std::u16string ConfigDocument::GetValue(const std::u16string& section, const std::u16string& key,
                                        const std::u16string& fallback) const {
    const auto found_section = sections_.find(section);
    if (found_section == sections_.end()) return fallback;
    const auto found_entry = found_section->second.entries.find(key);
    if (found_entry == found_section->second.entries.end()) return fallback;
    return found_entry->second.value;
}

std::vector<NameOnLine> ConfigDocument::Sections() const {
    std::vector<NameOnLine> names;
    for (const auto& [name, section] : sections_) names.push_back({name, section.header_line});
    return InLineOrder(std::move(names));
}

std::vector<NameOnLine> ConfigDocument::Keys(const std::u16string& section) const {
    std::vector<NameOnLine> names;
    const auto found = sections_.find(section);
    if (found == sections_.end()) return names;
    for (const auto& [key, entry] : found->second.entries) names.push_back({key, entry.line});
    return InLineOrder(std::move(names));
}

}  // namespace taverlin
