// Why the library refuses a Modbus segment for its place in a message.
#include "frame_fit/modbus_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_frames.h"

namespace taverlin::tools {
namespace {

struct OrderRow {
    const char* name;
    std::vector<BusFrame> taken;
    BusFrame next;
    const char* misfit;  // empty: it fits
};

void PrintTo(const OrderRow& row, std::ostream* out) { *out << row.name; }

class Orders : public testing::TestWithParam<OrderRow> {};

TEST_P(Orders, NameWhatIsOutOfPlace) {
    ModbusOrder order;
    for (const BusFrame& frame : GetParam().taken) order.Took(frame);
    EXPECT_EQ(order.Misfit(GetParam().next), GetParam().misfit);
}

const BusFrame kFirst = Frame(0x05, {0x80, 0x10, 0x00});

INSTANTIATE_TEST_SUITE_P(
    Rows, Orders,
    testing::Values(
        OrderRow{"middle_with_nothing_begun", {}, Frame(0x05, {0xA1, 1}),
                 "a middle segment (header A1) with no message begun: a first segment (header 80-9F) comes before it"},
        OrderRow{"last_after_a_finished_message", {kFirst, Frame(0x05, {0xC1, 1})}, Frame(0x05, {0xC2, 1}),
                 "a last segment (header C2) with no message begun: a first segment (header 80-9F) comes before it"},
        OrderRow{"counter_skipped", {kFirst}, Frame(0x05, {0xC2, 1}),
                 "a last segment (header C2) out of order: counter 2 where 1 comes next"},
        OrderRow{"counter_wraps", {Frame(0x05, {0x9F, 1})}, Frame(0x05, {0xA0, 1}), ""},
        OrderRow{"other_identifier", {kFirst}, Frame(0x06, {0xA1, 1}),
                 "a middle segment (header A1) of identifier 0x6, but the message begun is 0x5's"},
        OrderRow{"in_order", {kFirst, Frame(0x05, {0xA1, 1})}, Frame(0x05, {0xC2, 1}), ""},
        OrderRow{"a_whole_message_fits_anywhere", {}, Frame(0x05, {0x00, 3, 0, 0}), ""},
        OrderRow{"fd_and_classic_are_apart", {kFirst}, Fd(0x05, 0, {0xA1, 1}),
                 "a middle segment (header A1) with no message begun: a first segment (header 80-9F) comes before it"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::tools
