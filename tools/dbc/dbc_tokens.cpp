#include "dbc/dbc_tokens.h"

namespace taverlin::dbc {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsWordPart(char c) { return IsWordStart(c) || IsDigit(c); }

size_t NumberEnd(std::string_view s, size_t at) {
    size_t i = at;
    if (s[i] == '+' || s[i] == '-') ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i;
    }
    if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (s[j] == '+' || s[j] == '-') ++j;
        if (j < s.size() && IsDigit(s[j])) {
            i = j;
            while (i < s.size() && IsDigit(s[i])) ++i;
        }
    }
    return i;
}

}  // namespace

bool Tokenize(std::string_view s, std::vector<Token>& tokens, size_t& error_line, std::string& error) {
    tokens.clear();
    size_t line = 1;
    bool line_has_token = false;
    // Editors on Windows may begin the file with a UTF-8 byte order mark.
    size_t i = s.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    size_t line_start = i;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            line_start = ++i;
            line_has_token = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        Token token;
        token.line = line;
        token.starts_line = !line_has_token && i == line_start;
        line_has_token = true;
        const bool sign_starts_number = (c == '+' || c == '-') && i + 1 < s.size() &&
                                        (IsDigit(s[i + 1]) || s[i + 1] == '.') &&
                                        (i == 0 || !(IsWordPart(s[i - 1]) || s[i - 1] == '.'));
        if (c == '"') {
            size_t end = i + 1;
            while (end < s.size() && s[end] != '"') {
                if (s[end] == '\\' && end + 1 < s.size()) ++end;
                if (s[end] == '\n') ++line;
                ++end;
            }
            if (end >= s.size()) {
                error_line = token.line;
                error = "expected a closing '\"' for the string that starts here";
                return false;
            }
            token.kind = TokenKind::kString;
            token.text = s.substr(i + 1, end - i - 1);
            const size_t last_break = s.rfind('\n', end);
            if (last_break != std::string_view::npos && last_break > i) line_start = last_break + 1;
            i = end + 1;
        } else if (IsDigit(c) || sign_starts_number || (c == '.' && i + 1 < s.size() && IsDigit(s[i + 1]))) {
            const size_t end = NumberEnd(s, i);
            token.kind = TokenKind::kNumber;
            token.text = s.substr(i, end - i);
            i = end;
        } else if (IsWordStart(c)) {
            size_t end = i;
            while (end < s.size() && IsWordPart(s[end])) ++end;
            token.kind = TokenKind::kWord;
            token.text = s.substr(i, end - i);
            i = end;
        } else if (static_cast<unsigned char>(c) >= 0x21 && static_cast<unsigned char>(c) < 0x7F) {
            token.kind = TokenKind::kSymbol;
            token.text = s.substr(i, 1);
            ++i;
        } else {
            error_line = line;
            error = "expected a DBC token, not the byte 0x" + std::string(1, "0123456789ABCDEF"[(c >> 4) & 0xF]) +
                    std::string(1, "0123456789ABCDEF"[c & 0xF]);
            return false;
        }
        tokens.push_back(token);
    }
    Token end;
    end.line = line;
    end.starts_line = true;
    tokens.push_back(end);
    return true;
}

std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
        out += text[i];
    }
    return out;
}

}  // namespace taverlin::dbc
