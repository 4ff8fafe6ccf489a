// A DBC file cut into words, numbers, strings and single characters, each
// with the line it starts on.
//   SG_ Rpm : 0|16@1+ (0.25,-40)  -> SG_ Rpm : 0 | 16 @ 1 + ( 0.25 , -40 )
// A sign belongs to a number only after a character that cannot end a
// number itself, so SG_MUL_VAL_'s range 3-5 is 3 - 5.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace taverlin::dbc {

enum class TokenKind : unsigned char { kWord, kNumber, kString, kSymbol, kEnd };

struct Token {
    TokenKind kind = TokenKind::kEnd;
    std::string_view text;  // strings: without the quotes, escapes still in
    size_t line = 0;
    bool starts_line = false;  // the first token of its line, in column 0
};

// False with the line and what was wrong for an unterminated string or a
// character no DBC token begins with. The tokens point into `source`.
bool Tokenize(std::string_view source, std::vector<Token>& tokens, size_t& error_line, std::string& error);

// A string token's text with \" and \\ undone.
std::string Unescape(std::string_view text);

}  // namespace taverlin::dbc
