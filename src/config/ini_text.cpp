/*
 * Cuts and trims by moving the two indexes of a span; the text itself is only read.
 */
#include "config/ini_text.h"

namespace taverlin {

TextSpan NextPiece(const std::u16string& text, size_t from, size_t limit, char16_t separator) {
    TextSpan piece{from, from};
    while (piece.begin < limit && text[piece.begin] == u'\n') ++piece.begin;
    // Restarting at begin keeps a piece of nothing but line feeds empty instead of ending before
    // it begins.
    piece.end = piece.begin;
    while (piece.end < limit && text[piece.end] != separator) ++piece.end;
    return piece;
}

TextSpan TrimSpaces(const std::u16string& text, TextSpan span) {
    while (span.begin < span.end && text[span.begin] == u' ') ++span.begin;
    while (span.end > span.begin && text[span.end - 1] == u' ') --span.end;
    return span;
}

}  // namespace taverlin
