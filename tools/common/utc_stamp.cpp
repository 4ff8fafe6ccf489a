#include "common/utc_stamp.h"

#include <cstdio>

namespace taverlin::tools {

// The civil date of a day count since 1970-01-01 (Howard Hinnant's
// days-to-civil, for days from 1970 on): no gmtime, which is not reentrant
// and has another name on every system.
std::string UtcStamp(uint64_t micros) {
    const uint64_t seconds = micros / 1000000;
    const uint64_t days = seconds / 86400;
    const uint64_t in_day = seconds % 86400;
    const uint64_t z = days + 719468;
    const uint64_t era = z / 146097;
    const uint64_t day_of_era = z - era * 146097;
    const uint64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const uint64_t shifted_month = (5 * day_of_year + 2) / 153;
    const unsigned day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    const unsigned year = static_cast<unsigned>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
    char text[40];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", year, month, day,
                  static_cast<unsigned>(in_day / 3600), static_cast<unsigned>(in_day / 60 % 60),
                  static_cast<unsigned>(in_day % 60), static_cast<unsigned>(micros / 1000 % 1000));
    return text;
}

}  // namespace taverlin::tools
