/*
 * Checks how converter settings are read from INI text and files into a ConverterConfig. Table
 * rows pair an input with the expected return value and a function that edits a marked record into
 * the expected one. The table-driven tests load into a fresh Marked() record and compare through
 * Fields(), so a field that a load should leave alone is checked as strictly as one it sets.
 * Together the rows fix the load order: UART, CAN, FORWARD, field by field, stopping at the first
 * failure with the earlier fields already stored.
 */
#include "config/converter_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace taverlin {
namespace {

using test::ScratchDirectory;

// Every field in reading order, so one comparison shows what differs.
std::vector<uint32_t> Fields(const ConverterConfig& config) {
    // Literal lists such as the one in StartsWithTheDefaults rely on this order: 5 UART values,
    // then 6 CAN, then 8 FORWARD, 19 in all. A field left out here would go unchecked wherever
    // records are compared through this function.
    const UartSettings& u = config.uart;
    const CanSettings& c = config.can;
    const ForwardSettings& f = config.forward;
    return {u.baud, u.databit, u.stopbit, u.parity, u.mode,
            c.can_id, c.type, c.brs_flag, c.standard, c.format, c.term_res,
            f.mode, f.direction, f.uart_frame_timeout, f.can_info_enable,
            f.can_id_enable, f.can_id_len, f.can_id_offset, f.can_timeout};
}

// A record whose every field differs from its default and from every value
// the rows load, so "unchanged" and "default" tell apart.
ConverterConfig Marked() {
    ConverterConfig config;
    // The braces fill members by position, so these lists depend on the order in which the
    // settings structs declare them.
    config.uart = {1001, 1002, 1003, 1004, 1005};
    config.can = {2001, 2002, 2003, 2004, 2005, 2006};
    config.forward = {3001, 3002, 3003, 3004, 3005, 3006, 3007, 3008};
    return config;
}

// Starts from a new Marked() on each call, so a row's function need only name the fields that the
// load should touch.
ConverterConfig MarkedWith(const std::function<void(ConverterConfig&)>& change) {
    ConverterConfig config = Marked();
    change(config);
    return config;
}

// CR LF after every line.
std::u16string Lines(std::initializer_list<const char16_t*> lines) {
    std::u16string text;
    for (const char16_t* line : lines) text += std::u16string(line) + u"\r\n";
    return text;
}

const std::u16string kFullText = Lines({
    u"[UART]", u"baud=9600", u"databit=7", u"stopbit=2", u"parity=2", u"mode=1",
    u"[CAN]", u"can_id=291", u"type=1", u"brs_flag=0", u"standard=1", u"format=1", u"term_res=0",
    u"[FORWARD]", u"mode=3", u"direction=1", u"uart_frame_timeout=5", u"can_info_enable=1",
    u"can_id_enable=1", u"can_id_len=4", u"can_id_offset=3", u"can_timeout=10",
});

// Holds the values of kFullText in member order; a value changed there has to be changed here too.
void SetFull(ConverterConfig& c) {
    c.uart = {9600, 7, 2, 2, 1};
    c.can = {291, 1, 0, 1, 1, 0};
    c.forward = {3, 1, 5, 1, 1, 4, 3, 10};
}

struct LoadRow {
    const char* what;
    std::u16string text;
    int result;
    std::function<void(ConverterConfig&)> change;  // applied to Marked()
};

TEST(ConverterConfigLoadFromText, FillsTheGroupsInOrderUntilOneFails) {
    const LoadRow rows[] = {
        {"every key of the three sections", kFullText, 1, SetFull},
        {"sections in reverse order",
         Lines({u"[FORWARD]", u"mode=3", u"direction=1", u"uart_frame_timeout=5",
                u"can_info_enable=1", u"can_id_enable=1", u"can_id_len=4", u"can_id_offset=3",
                u"can_timeout=10", u"[CAN]", u"can_id=291", u"type=1", u"brs_flag=0",
                u"standard=1", u"format=1", u"term_res=0", u"[UART]", u"baud=9600", u"databit=7",
                u"stopbit=2", u"parity=2", u"mode=1"}),
         1, SetFull},
        {"empty sections bring the defaults", Lines({u"[UART]", u"[CAN]", u"[FORWARD]", u"mode=1"}),
         1,
         [](ConverterConfig& c) {
             // A section header alone is enough to pass: absent keys take their defaults, so none
             // of the marked values is left.
             c = ConverterConfig();
             c.forward.mode = 1;
         }},
        {"only UART", Lines({u"[UART]", u"baud=9600"}), 0,
         [](ConverterConfig& c) {
             c.uart = UartSettings();
             c.uart.baud = 9600;
         }},
        {"UART and FORWARD without CAN", Lines({u"[UART]", u"baud=9600", u"[FORWARD]", u"mode=1"}),
         0,
         [](ConverterConfig& c) {
             // FORWARD is present but not reached, because the missing CAN section comes first in
             // the load order: forward.mode stays 3001, not 1.
             c.uart = UartSettings();
             c.uart.baud = 9600;
         }},
        {"UART and CAN without FORWARD", Lines({u"[UART]", u"[CAN]", u"type=1"}), 0,
         [](ConverterConfig& c) {
             c.uart = UartSettings();
             c.can = CanSettings();
             c.can.type = 1;
         }},
        {"no UART", Lines({u"[CAN]", u"[FORWARD]", u"mode=1"}), 0, [](ConverterConfig&) {}},
        {"lower-case section name", Lines({u"[uart]", u"[CAN]", u"[FORWARD]"}), 0,
         [](ConverterConfig&) {}},
        {"empty text", u"", 0, [](ConverterConfig&) {}},
        {"LF-only lines", u"[UART]\nbaud=9600\n[CAN]\n[FORWARD]\nmode=1\n", 0,
         [](ConverterConfig&) {}},
        {"keys are case-sensitive", Lines({u"[UART]", u"BAUD=9600", u"[CAN]", u"[FORWARD]"}), 1,
         [](ConverterConfig& c) { c = ConverterConfig(); }},
        {"numbers read like wcstoul",
         Lines({u"[UART]", u"baud=0x1C200", u"databit=65544", u"stopbit=1.5", u"parity= 3 ; mark",
                u"[CAN]", u"can_id=4294967295", u"type=+2", u"[FORWARD]", u"mode=-1",
                u"uart_frame_timeout=\t7"}),
         1,
         [](ConverterConfig& c) {
             // Parsing is decimal and stops at the first character that does not fit: 0x1C200
             // gives 0 and 1.5 gives 1. Fields of 16 bits then keep the low half, so 65544 becomes
             // 65544 - 65536 = 8, and -1 wraps to 4294967295 and ends as 65535. can_id is wide
             // enough to hold 4294967295 whole.
             c = ConverterConfig();
             c.uart.baud = 0;
             c.uart.databit = 8;
             c.uart.stopbit = 1;
             c.uart.parity = 3;
             c.can.can_id = 4294967295u;
             c.can.type = 2;
             c.forward.mode = 65535;
             c.forward.uart_frame_timeout = 7;
         }},
        {"value with a comment",
         Lines({u"[UART]", u"baud = 9600 ; comment", u"[CAN]", u"[FORWARD]"}), 1,
         [](ConverterConfig& c) {
             c = ConverterConfig();
             c.uart.baud = 9600;
         }},
        {"unlisted names are ignored",
         Lines({u"[FILTER]", u"mode=4", u"[UART]", u"flow=1", u"[CAN]", u"nominal_baud=500000",
                u"data_baud=2000000", u"[FORWARD]", u"mode=2"}),
         1,
         [](ConverterConfig& c) {
             // mode=4 under FILTER reaches neither uart.mode nor forward.mode, and the unlisted
             // keys do not make the load fail.
             c = ConverterConfig();
             c.forward.mode = 2;
         }},
        {"bad UART value stops the load", Lines({u"[UART]", u"baud=9600", u"databit=x",
                                                 u"stopbit=2", u"[CAN]", u"[FORWARD]"}),
         0, [](ConverterConfig& c) { c.uart.baud = 9600; }},
        {"too large a value", Lines({u"[UART]", u"baud=4294967296", u"[CAN]", u"[FORWARD]"}), 0,
         [](ConverterConfig&) {}},
        {"key without a value", Lines({u"[UART]", u"databit", u"[CAN]", u"[FORWARD]"}), 0,
         [](ConverterConfig& c) { c.uart.baud = 115200; }},
        {"empty value", Lines({u"[UART]", u"[CAN]", u"format=", u"[FORWARD]"}), 0,
         [](ConverterConfig& c) {
             // CAN fields are stored one at a time, so the four before format already hold their
             // defaults while format and term_res keep 2005 and 2006.
             c.uart = UartSettings();
             c.can.can_id = 0;
             c.can.type = 0;
             c.can.brs_flag = 1;
             c.can.standard = 0;
         }},
        {"bad last FORWARD value", Lines({u"[UART]", u"[CAN]", u"[FORWARD]", u"can_timeout=-"}), 0,
         [](ConverterConfig& c) {
             // Saved before the record is reset, since this one field must still hold its marked
             // value, 3008: a lone minus sign has no digits to read.
             const uint16_t can_timeout = c.forward.can_timeout;
             c = ConverterConfig();
             c.forward.can_timeout = can_timeout;
         }},
    };
    for (const LoadRow& row : rows) {
        SCOPED_TRACE(row.what);
        ConverterConfig config = Marked();
        EXPECT_EQ(config.LoadFromText(row.text), row.result);
        EXPECT_EQ(Fields(config), Fields(MarkedWith(row.change)));
    }
}

TEST(ConverterConfig, StartsWithTheDefaults) {
    const ConverterConfig config;
    // Grouped as Fields() returns them: 115200, 8, 1, 0, 0 for UART; 0, 0, 1, 0, 0, 1 for CAN; 0,
    // 0, 2, 0, 0, 2, 0, 0 for FORWARD.
    const std::vector<uint32_t> defaults = {115200, 8, 1, 0, 0, 0, 0, 1, 0, 0,
                                            1,      0, 0, 2, 0, 0, 2, 0, 0};
    EXPECT_EQ(Fields(config), defaults);
}

TEST(ConverterConfigLoadFromText, ASecondLoadRestoresTheDefaultsOfMissingKeys) {
    ConverterConfig config;
    ASSERT_EQ(config.LoadFromText(kFullText), 1);
    // Confirms that the first load moved databit off its default of 8; otherwise the second load
    // could not show that the default comes back.
    EXPECT_EQ(config.uart.databit, 7);
    EXPECT_EQ(config.LoadFromText(Lines({u"[UART]", u"baud=9600", u"[CAN]", u"[FORWARD]"})), 1);
    ConverterConfig expected;
    expected.uart.baud = 9600;
    EXPECT_EQ(Fields(config), Fields(expected));
}

// Gives the input as raw bytes, not UTF-16 text, so a row can hold a byte-order mark, a NUL or a
// multi-byte character.
struct FileLoadRow {
    const char* what;
    std::string bytes;  // empty: no file is written
    int result;
    std::function<void(ConverterConfig&)> change;  // applied to Marked()
};

TEST(ConverterConfigLoadFromFile, LoadsTheFileTextOrNothing) {
    const FileLoadRow rows[] = {
        {"a whole configuration", "[UART]\r\nbaud=9600\r\n[CAN]\r\n[FORWARD]\r\nmode=4\r\n", 1,
         [](ConverterConfig& c) {
             c = ConverterConfig();
             c.uart.baud = 9600;
             c.forward.mode = 4;
         }},
        {"missing file", "", 0, [](ConverterConfig&) {}},
        {"byte-order mark hides the first header",
         "\xEF\xBB\xBF[UART]\r\n[CAN]\r\n[FORWARD]\r\n", 0, [](ConverterConfig&) {}},
        {"NUL cuts off FORWARD",
         std::string("[UART]\r\n[CAN]\r\ntype=1\r\n") + '\0' + "[FORWARD]\r\n", 0,
         [](ConverterConfig& c) {
             // The text ends at the NUL byte, so FORWARD counts as missing, but UART and CAN are
             // stored by then.
             c.uart = UartSettings();
             c.can = CanSettings();
             c.can.type = 1;
         }},
        {"non-ASCII bytes in a value", "[UART]\r\nbaud=96\xC3\xA4\r\n[CAN]\r\n[FORWARD]\r\n", 1,
         [](ConverterConfig& c) {
             // The bytes after 96 are not digits, so they end the number instead of failing the
             // load.
             c = ConverterConfig();
             c.uart.baud = 96;
         }},
    };
    for (const FileLoadRow& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDirectory directory;
        const std::u16string path = row.bytes.empty() ? directory.WidePathOf(u"missing.ini")
                                                      : directory.Write(u"taverlin.ini", row.bytes);
        ConverterConfig config = Marked();
        EXPECT_EQ(config.LoadFromFile(path), row.result);
        EXPECT_EQ(Fields(config), Fields(MarkedWith(row.change)));
    }
}

}  // namespace
}  // namespace taverlin
