#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dbc/database.h"

namespace taverlin::dbc {

// The fewest significant digits from 6 on that read back exactly, so that
// 0.1 stays 0.1 where %.17g would print 0.10000000000000001.
std::string NumberText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[32];
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

}  // namespace taverlin::dbc
