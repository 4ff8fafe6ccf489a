// The text taverlin-dump prints of a frame with --dbc, with and without
// --signals-only, and the DBC files it loads or refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dump_view/decoded_frames.h"
#include "program_support.h"
#include "test_frames.h"

namespace taverlin::tools {
namespace {

const char kEngine[] = R"(VERSION ""
NS_ :
BS_:
BU_: Ecu Dash
BO_ 291 EngineData: 4 Ecu
 SG_ Rpm : 0|16@1+ (0.25,0) [0|16000] "rpm" Dash
 SG_ Temp : 16|8@1+ (1,-40) [0|0] "degC" Dash
 SG_ Gear : 24|3@1+ (1,0) [0|0] "" Dash
BO_ 2147483649 Ext: 8 Ecu
 SG_ Ratio : 0|8@1+ (0.1,0) [0|0] "" Dash
VAL_ 291 Gear 3 "Drive" ;
)";

// A second file that also knows 0x123, and 0x456.
const char kOther[] = R"(VERSION ""
NS_ :
BS_:
BU_: Ecu
BO_ 291 Shadowed: 8 Ecu
BO_ 1110 Body: 1 Ecu
 SG_ Door : 0|1@1+ (1,0) [0|0] "" Ecu
)";

std::vector<dbc::Database> Databases(Scratch& scratch, std::vector<std::string>& warnings) {
    std::ofstream(scratch.Path("engine.dbc")) << kEngine;
    std::ofstream(scratch.Path("other.dbc")) << kOther;
    std::vector<dbc::Database> databases;
    std::string error;
    EXPECT_TRUE(LoadDatabases({scratch.Path("engine.dbc"), scratch.Path("other.dbc")}, databases, warnings, error))
        << error;
    return databases;
}

struct TextRow {
    const char* what;
    BusFrame frame;
    const char* text;          // with the frame's text
    const char* signals_only;  // null: left out
};

void PrintTo(const TextRow& row, std::ostream* out) { *out << row.what; }

class DecodedText : public testing::TestWithParam<TextRow> {};

TEST_P(DecodedText, FollowsTheFrame) {
    Scratch scratch;
    std::vector<std::string> warnings;
    const DecodedFrames with_frame(Databases(scratch, warnings), false);
    const DecodedFrames signals_only(Databases(scratch, warnings), true);
    std::string text;
    ASSERT_TRUE(with_frame.Text(GetParam().frame, text));
    EXPECT_EQ(text, GetParam().text);
    text.clear();
    EXPECT_EQ(signals_only.Text(GetParam().frame, text), GetParam().signals_only != nullptr);
    if (GetParam().signals_only != nullptr) {
        EXPECT_EQ(text, GetParam().signals_only);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DecodedText,
    testing::Values(
        TextRow{"units_and_value_text", Frame(0x123, {0x40, 0x1F, 0x7D, 0x03}),
                "123#401F7D03 EngineData Rpm=2000 rpm Temp=85 degC Gear=3 \"Drive\"",
                "EngineData Rpm=2000 rpm Temp=85 degC Gear=3 \"Drive\""},
        TextRow{"no_unit_no_text", Frame(0x123, {0x01, 0x00, 0x00, 0x02}),
                "123#01000002 EngineData Rpm=0.25 rpm Temp=-40 degC Gear=2",
                "EngineData Rpm=0.25 rpm Temp=-40 degC Gear=2"},
        TextRow{"too_short_for_some", Frame(0x123, {0x01, 0x00}), "123#0100 EngineData Rpm=0.25 rpm Temp=? Gear=?",
                "EngineData Rpm=0.25 rpm Temp=? Gear=?"},
        TextRow{"remote_frame_name_alone", Remote(0x123, 4), "123#R4 EngineData", "EngineData"},
        TextRow{"extended", Frame(0x80000001, {0x0F}), "00000001#0F Ext Ratio=1.5", "Ext Ratio=1.5"},
        TextRow{"standard_of_an_extended_id", Frame(0x001, {0x0F}), "001#0F", nullptr},
        TextRow{"the_first_file_wins", Frame(0x123, {}), "123# EngineData Rpm=? Temp=? Gear=?",
                "EngineData Rpm=? Temp=? Gear=?"},
        TextRow{"the_second_file_decodes_the_rest", Fd(0x456, 0, {0x01}), "456##001 Body Door=1", "Body Door=1"},
        TextRow{"unknown", Frame(0x7FF, {0x01}), "7FF#01", nullptr}));

TEST(DecodedFrames, WithoutFilesTheFrameAlone) {
    std::string text;
    ASSERT_TRUE(DecodedFrames().Text(Frame(0x123, {0x40}), text));
    EXPECT_EQ(text, "123#40");
}

TEST(DecodedFrames, LoadingSaysWhichFileAndLine) {
    Scratch scratch;
    std::ofstream(scratch.Path("bad.dbc")) << "VERSION \"\"\nBO_ 1 M 8 X\n";
    std::ofstream(scratch.Path("wide.dbc")) << "BO_ 1 M: 1 X\n SG_ S : 4|8@1+ (1,0) [0|0] \"\" X\n";
    std::vector<dbc::Database> databases;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(LoadDatabases({scratch.Path("bad.dbc")}, databases, warnings, error));
    EXPECT_EQ(error, "DBC file " + scratch.Path("bad.dbc") +
                         ": line 2: expected ':' after the message name, found '8'");
    EXPECT_TRUE(LoadDatabases({scratch.Path("wide.dbc")}, databases, warnings, error)) << error;
    EXPECT_EQ(warnings, (std::vector<std::string>{scratch.Path("wide.dbc") +
                                                  ": line 2: signal S reaches byte 1 beyond the 1 bytes of message M"}));
}

}  // namespace
}  // namespace taverlin::tools
