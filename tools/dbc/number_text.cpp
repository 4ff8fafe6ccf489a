#include <cmath>
#include <cstdio>

#include "dbc/database.h"

namespace taverlin::dbc {

// %g drops the trailing zeros, so a value that fewer digits give exactly
// prints with those alone.
std::string NumberText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace taverlin::dbc
