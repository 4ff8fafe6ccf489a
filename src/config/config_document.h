// Parsed INI text: named sections of key-value entries, all wide text.
// Names and keys match only when equal code unit for code unit; nothing is
// folded or normalised.
//
// Grammar, on lines cut at CR (LF-only text is therefore one line):
//   [NAME]      a header when the space-trimmed line starts with '[' and ends
//               with ']'; inside a section only an untrimmed such line ends it
//   key=value   key space-trimmed, value kept as written, text after a
//               second '=' dropped; "key" alone has the empty value
//   anything before the first header is ignored
// A repeated key keeps the later value; a repeated section replaces the
// earlier one whole. Lines are counted from 1, at CR, as the parse cuts them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace taverlin {

// A section or key, and the line its header or its (kept) entry stands on.
struct NameOnLine {
    std::u16string name;
    size_t line = 0;
};

class ConfigDocument {
public:
    // Replaces the whole content with the sections of `text`. Never fails.
    void Parse(const std::u16string& text);

    // True when a section of exactly this name exists, even an empty one.
    bool HasSection(const std::u16string& name) const;

    // The stored value, also an empty one, when section and key both exist;
    // otherwise `fallback`.
    std::u16string GetValue(const std::u16string& section, const std::u16string& key,
                            const std::u16string& fallback) const;

    // The sections in the order of their header lines.
    std::vector<NameOnLine> Sections() const;
    // The keys of a section in the order of their lines; none for a section
    // that does not exist.
    std::vector<NameOnLine> Keys(const std::u16string& section) const;

private:
    struct Entry {
        std::u16string value;
        size_t line = 0;
    };
    struct Section {
        size_t header_line = 0;
        std::map<std::u16string, Entry> entries;
    };
    std::map<std::u16string, Section> sections_;
};

}  // namespace taverlin
