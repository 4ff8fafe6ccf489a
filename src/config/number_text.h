// Decimal numbers in configuration values, read the way wcstoul reads them
// with base 10, and the decimal text of a number.
#pragma once

#include <cstdint>
#include <string>

namespace taverlin {

// Skips leading white space, takes one optional '+' or '-', then the decimal
// digits up to the first code unit that is not one; the rest is ignored.
// '-' negates modulo 2^32. False when no digit follows, or when the digits
// exceed 4294967295 (`number` is then untouched).
//   u" 9600 ; comment" -> 9600    u"0x1C200" -> 0     u"1.5" -> 1
//   u"-1" -> 4294967295           u"" -> false        u"4294967296" -> false
bool ParseDecimal(const std::u16string& text, uint32_t& number);

// The decimal digits of `number`: 115200 -> u"115200".
std::u16string DecimalText(uint32_t number);

}  // namespace taverlin
