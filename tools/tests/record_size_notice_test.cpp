// The warning for a converter whose records are of the other kind of bus:
// its text by CAN/type, and that it is said once.
#include <gtest/gtest.h>

#include <string>

#include "frame_fit/record_size_notice.h"

namespace taverlin::tools {
namespace {

TAVERLIN_ChannelCountersEx Flagged(bool wrong_record_size) {
    TAVERLIN_ChannelCountersEx counters{};
    counters.size = sizeof counters;
    counters.wrong_record_size = wrong_record_size ? 1 : 0;
    return counters;
}

ConverterConfig CanType(uint16_t type) {
    ConverterConfig config;
    config.can.type = type;
    return config;
}

struct WarningRow {
    bool flag;
    uint16_t can_type;
    const char* warning;
};

TEST(RecordSizeNotice, NamesTheKindOfRecordsTheConverterSeemsToSend) {
    const WarningRow rows[] = {
        {false, 0, ""},
        {false, 1, ""},
        {true, 0, "the converter seems to send CAN FD records: is CAN/type right?"},
        {true, 1, "the converter seems to send classic records: is CAN/type right?"},
        {true, 2, "the converter seems to send classic records: is CAN/type right?"},
    };
    for (const WarningRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.flag) + " CAN/type " + std::to_string(row.can_type));
        EXPECT_EQ(RecordSizeWarning(Flagged(row.flag), CanType(row.can_type)), row.warning);
    }
}

TEST(RecordSizeNotice, SaysItOnceWhenTheFlagFirstRises) {
    RecordSizeNotice notice;
    const ConverterConfig classic = CanType(0);
    EXPECT_EQ(notice.Due(Flagged(false), classic), "") << "nothing while the records fit";
    EXPECT_EQ(notice.Due(Flagged(true), classic), RecordSizeWarning(Flagged(true), classic));
    EXPECT_EQ(notice.Due(Flagged(true), classic), "") << "said once";
    EXPECT_EQ(notice.Due(Flagged(false), classic), "");
    EXPECT_EQ(notice.Due(Flagged(true), classic), "") << "not again when the flag rises anew";
}

}  // namespace
}  // namespace taverlin::tools
