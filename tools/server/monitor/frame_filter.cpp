/*
 * Turns a text list of identifier filters into rules, tests frames against them and writes them
 * back as text. Parse gathers the rules in a local list and replaces rules_ only when every word
 * was good; Passes and Text read what it left there.
 */
#include "server/monitor/frame_filter.h"

#include <cstdio>

namespace taverlin::server::monitor {
namespace {

// Eight digits at most keep the value within 32 bits. No "0x" prefix is taken, and `value` may
// have been changed even when the result is false.
bool ParseHex(std::string_view text, uint32_t limit, uint32_t& value) {
    if (text.empty() || text.size() > 8) return false;
    value = 0;
    for (char c : text) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value * 16 + digit;
    }
    return value <= limit;
}

}  // namespace

bool FrameFilter::Parse(std::string_view text, std::string& error) {
    std::vector<Rule> rules;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of(", ", at);
        const std::string_view word = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        // A comma followed by a space gives an empty word, which is skipped. A text of separators
        // alone thus ends as an empty rule list, which passes every frame.
        if (word.empty()) continue;
        const size_t mark = word.find_first_of(":~");
        if (mark == std::string_view::npos) {
            error = "filter '" + std::string(word) + "' needs ID:MASK or ID~MASK";
            return false;
        }
        Rule rule;
        const std::string_view id = word.substr(0, mark);
        // The number of digits decides the kind, not the value: "00000123" is an extended
        // identifier.
        rule.extended = id.size() == 8;
        rule.inverted = word[mark] == '~';
        const uint32_t limit = rule.extended ? tools::kExtendedIdMask : tools::kStandardIdMask;
        // Three digits can still exceed the standard range, so "800" is refused by the limit. The
        // mask may have up to 29 bits for either kind.
        if ((id.size() != 3 && id.size() != 8) || !ParseHex(id, limit, rule.id) ||
            !ParseHex(word.substr(mark + 1), tools::kExtendedIdMask, rule.mask)) {
            error = "filter '" + std::string(word) +
                    "': ID is 3 hex digits (standard, up to 7FF) or 8 (extended), MASK hex up to 1FFFFFFF";
            return false;
        }
        rules.push_back(rule);
    }
    rules_ = std::move(rules);
    return true;
}

bool FrameFilter::Passes(const tools::BusFrame& frame) const {
    if (rules_.empty()) return true;
    const uint32_t id = tools::Identifier(frame);
    const bool extended = tools::IsExtended(frame);
    for (const Rule& rule : rules_) {
        const bool matches = extended == rule.extended && (id & rule.mask) == (rule.id & rule.mask);
        // One rule that passes is enough, so inverted rules do not narrow each other: with
        // "123~7FF,200~7FF" the standard frame 123 fails the first rule but passes the second. An
        // inverted rule also passes frames of the other kind.
        if (matches != rule.inverted) return true;
    }
    return false;
}

std::string FrameFilter::Text() const {
    std::string text;
    for (const Rule& rule : rules_) {
        char word[32];
        // The identifier is padded to 3 or 8 digits so that Parse reads back the same kind.
        std::snprintf(word, sizeof word, rule.extended ? "%08X%c%X" : "%03X%c%X", static_cast<unsigned>(rule.id),
                      rule.inverted ? '~' : ':', static_cast<unsigned>(rule.mask));
        if (!text.empty()) text += ',';
        text += word;
    }
    return text;
}

}  // namespace taverlin::server::monitor
