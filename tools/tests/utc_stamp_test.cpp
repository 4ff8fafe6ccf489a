// The UTC times of log lines, against dates worked out by hand.
#include "common/utc_stamp.h"

#include <gtest/gtest.h>

namespace taverlin::tools {
namespace {

TEST(UtcStamp, GivesTheDateAndTimeToTheMillisecond) {
    const struct {
        uint64_t micros;
        const char* text;
    } rows[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1798925401123456, "2027-01-02T21:30:01.123Z"},
        {951868799999000, "2000-02-29T23:59:59.999Z"},  // a leap day of a century year
        {4107542400000000, "2100-03-01T00:00:00.000Z"},  // 2100 has no 29 February
        {1704067199999999, "2023-12-31T23:59:59.999Z"},  // the milliseconds are cut, not rounded
    };
    for (const auto& row : rows) EXPECT_EQ(UtcStamp(row.micros), row.text) << row.micros;
}

}  // namespace
}  // namespace taverlin::tools
