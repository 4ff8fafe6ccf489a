// The DBC reader: what it takes from a file, the files it refuses with the
// line and what it expected there, the signals it warns of, and its speed
// on a large file. The decoded values are checked against canmatrix by
// python/dbc_reference.py.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dbc/database.h"

namespace taverlin::dbc {
namespace {

const char kHeader[] = "VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n\tVAL_\n\nBS_: 500 : 1, 2\n\nBU_: Engine Dash\n";

Database Loaded(const std::string& text) {
    Database database;
    LoadError error;
    EXPECT_TRUE(LoadDbc(text, database, error)) << error.Text();
    return database;
}

TEST(DbcReader, TakesMessagesSignalsAndWhatIsSaidAboutThem) {
    const Database database = Loaded(std::string(kHeader) + R"(
BO_ 291 Engine: 8 Engine
 SG_ Rpm : 0|16@1+ (0.25,0) [0|16000] "rpm" Dash,Engine
 SG_ Temp : 23|8@0- (1,-40) [-40|215] "degC" Dash
 SG_ Page M : 24|2@1+ (1,0) [0|0] "" Dash
 SG_ Volts m1 : 32|16@1+ (1e-3,0) [0|0] "V" Dash
 SG_ Level : 32|32@1- (1,0) [0|0] "" Dash
BO_ 2566844926 Wide: 64 Dash
 SG_ Whole : 0|64@1+ (1,0) [0|0] "" Engine
BO_ 2147483649 ExtFd: 8 Dash
BO_ 2047 Classic: 2 Dash

CM_ "a database comment; with a semicolon";
CM_ BU_ Engine "the engine";
CM_ BO_ 291 "sent every
10 ms";
CM_ SG_ 291 Rpm "crankshaft \"speed\"";
VAL_ 291 Page 0 "none" 1 "volts" -1 "odd" ;
SIG_VALTYPE_ 291 Level : 1;
BA_DEF_ BO_ "VFrameFormat" ENUM "StandardCAN","ExtendedCAN","StandardCAN_FD","ExtendedCAN_FD";
BA_DEF_ SG_ "GenSigStartValue" INT 0 100;
BA_DEF_DEF_ "VFrameFormat" "StandardCAN";
BA_ "VFrameFormat" BO_ 2147483649 3;
BA_ "GenSigStartValue" SG_ 291 Rpm 7;
EV_ Env: 0 [0|1] "" 0 1 DUMMY_NODE_VECTOR0 Vector__XXX;
BO_TX_BU_ 291 : Engine,Dash;
SIG_GROUP_ 291 Group 1 : Rpm Temp;
)");
    ASSERT_EQ(database.messages().size(), 4u);
    const Message* engine = database.Find(0x123, false);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(database.Find(0x123, true), nullptr);
    EXPECT_EQ(engine->name, "Engine");
    EXPECT_EQ(engine->sender, "Engine");
    EXPECT_EQ(engine->comment, "sent every\n10 ms");
    EXPECT_EQ(engine->length, 8u);
    EXPECT_FALSE(engine->fd);
    ASSERT_EQ(engine->signals.size(), 5u);

    const Signal& rpm = engine->signals[0];
    EXPECT_EQ(rpm.start_bit, 0u);
    EXPECT_EQ(rpm.length, 16u);
    EXPECT_EQ(rpm.order, ByteOrder::kIntel);
    EXPECT_FALSE(rpm.is_signed);
    EXPECT_EQ(rpm.factor, 0.25);
    EXPECT_EQ(rpm.maximum, 16000);
    EXPECT_TRUE(rpm.HasRange());
    EXPECT_EQ(rpm.unit, "rpm");
    EXPECT_EQ(rpm.receivers, (std::vector<std::string>{"Dash", "Engine"}));
    EXPECT_EQ(rpm.comment, "crankshaft \"speed\"");

    const Signal& temp = *engine->Find("Temp");
    EXPECT_EQ(temp.order, ByteOrder::kMotorola);
    EXPECT_TRUE(temp.is_signed);
    EXPECT_EQ(temp.offset, -40);
    EXPECT_EQ(temp.minimum, -40);

    const Signal& page = *engine->Find("Page");
    EXPECT_TRUE(page.is_switch);
    EXPECT_FALSE(page.HasRange());
    EXPECT_EQ(page.values, (std::map<int64_t, std::string>{{-1, "odd"}, {0, "none"}, {1, "volts"}}));
    const Signal& volts = *engine->Find("Volts");
    EXPECT_TRUE(volts.multiplexed);
    EXPECT_EQ(volts.switch_index, 2u);
    EXPECT_EQ(volts.switch_ranges, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 1}}));
    EXPECT_EQ(volts.factor, 1e-3);
    EXPECT_EQ(engine->Find("Level")->type, ValueType::kFloat32);
    EXPECT_EQ(engine->Find("Missing"), nullptr);

    // Bit 31 of the DBC id marks an extended identifier; CAN FD comes from
    // VFrameFormat or from more than 8 bytes.
    const Message* wide = database.Find(0x18FEF1FE, true);
    ASSERT_NE(wide, nullptr);
    EXPECT_TRUE(wide->extended);
    EXPECT_TRUE(wide->fd);
    EXPECT_EQ(wide->length, 64u);
    const Message* ext_fd = database.Find(1, true);
    ASSERT_NE(ext_fd, nullptr);
    EXPECT_TRUE(ext_fd->fd);
    EXPECT_FALSE(database.Find(0x7FF, false)->fd);
    EXPECT_TRUE(database.warnings().empty());
}

TEST(DbcReader, ExtendedMultiplexingNamesTheSwitchAndItsRanges) {
    const Database database = Loaded(std::string(kHeader) + R"(
BO_ 100 Nested: 8 Engine
 SG_ Outer M : 0|4@1+ (1,0) [0|0] "" Dash
 SG_ Inner m1M : 8|4@1+ (1,0) [0|0] "" Dash
 SG_ Deep m2 : 16|8@1+ (1,0) [0|0] "" Dash
SG_MUL_VAL_ 100 Inner Outer 1-1, 4-5;
SG_MUL_VAL_ 100 Deep Inner 2-3;
)");
    const Message& message = database.messages()[0];
    EXPECT_TRUE(message.signals[1].is_switch);
    EXPECT_EQ(message.signals[1].switch_index, 0u);
    EXPECT_EQ(message.signals[1].switch_ranges, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 1}, {4, 5}}));
    EXPECT_EQ(message.signals[2].switch_index, 1u);
    EXPECT_EQ(message.signals[2].switch_ranges, (std::vector<std::pair<uint64_t, uint64_t>>{{2, 3}}));
}

struct ErrorRow {
    const char* what;
    std::string body;  // after the header, whose last line is 10
    size_t line;
    const char* expected;
};

void PrintTo(const ErrorRow& row, std::ostream* out) { *out << row.what; }

class DbcErrors : public testing::TestWithParam<ErrorRow> {};

TEST_P(DbcErrors, SayTheLineAndWhatWasExpected) {
    Database database;
    LoadError error;
    EXPECT_FALSE(LoadDbc(std::string(kHeader) + GetParam().body, database, error));
    EXPECT_EQ(error.line, GetParam().line) << error.Text();
    EXPECT_NE(error.message.find(GetParam().expected), std::string::npos) << error.Text();
    EXPECT_EQ(error.Text().substr(0, 5 + std::to_string(GetParam().line).size()),
              "line " + std::to_string(GetParam().line));
}

const std::string kMessage = "BO_ 100 M: 8 Engine\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, DbcErrors,
    testing::Values(
        ErrorRow{"colon_missing_after_name", "BO_ 100 M 8 Engine\n", 11, "expected ':' after the message name, found '8'"},
        ErrorRow{"name_missing", "BO_ 100 : 8 Engine\n", 11, "expected a message name after the id, found ':'"},
        ErrorRow{"unknown_keyword", "\nFOO_ 1;\n", 12, "expected a keyword such as BO_, SG_ or CM_, found 'FOO_'"},
        ErrorRow{"signal_before_message", " SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n", 11, "BO_ before the first SG_"},
        ErrorRow{"at_missing", kMessage + " SG_ S : 0|8 1+ (1,0) [0|0] \"\" X\n", 12,
                 "expected '@' between the length and the byte order, found '1'"},
        ErrorRow{"byte_order_2", kMessage + " SG_ S : 0|8@2+ (1,0) [0|0] \"\" X\n", 12,
                 "the byte order 0 (Motorola) or 1 (Intel)"},
        ErrorRow{"no_sign", kMessage + " SG_ S : 0|8@1 (1,0) [0|0] \"\" X\n", 12, "'+' (unsigned) or '-' (signed)"},
        ErrorRow{"factor_not_a_number", kMessage + " SG_ S : 0|8@1+ (x,0) [0|0] \"\" X\n", 12,
                 "expected the factor, found 'x'"},
        ErrorRow{"unit_not_a_string", kMessage + " SG_ S : 0|8@1+ (1,0) [0|0] rpm X\n", 12,
                 "the unit as a string"},
        ErrorRow{"bad_mux_mark", kMessage + " SG_ S x1 : 0|8@1+ (1,0) [0|0] \"\" X\n", 12, "M, m<n> or ':'"},
        ErrorRow{"length_0", kMessage + " SG_ S : 0|0@1+ (1,0) [0|0] \"\" X\n", 12, "a signal length of 1 to 64 bits"},
        ErrorRow{"length_65", kMessage + " SG_ S : 0|65@1+ (1,0) [0|0] \"\" X\n", 12, "1 to 64 bits"},
        ErrorRow{"start_512", kMessage + " SG_ S : 512|1@1+ (1,0) [0|0] \"\" X\n", 12, "a start bit below 512"},
        ErrorRow{"message_65_bytes", "BO_ 100 M: 65 Engine\n", 11, "a message length of 0 to 64 bytes"},
        ErrorRow{"standard_id_2048", "BO_ 2048 M: 8 Engine\n", 11, "a standard id up to 2047"},
        ErrorRow{"extended_id_too_large", "BO_ 4294967295 M: 8 Engine\n", 11, "up to 0x1FFFFFFF"},
        ErrorRow{"id_twice", kMessage + "BO_ 100 N: 8 Engine\n", 12, "message id 100 is defined twice"},
        ErrorRow{"signal_twice", kMessage + " SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n SG_ S : 8|8@1+ (1,0) [0|0] \"\" X\n", 13,
                 "signal S is defined twice in message M"},
        ErrorRow{"value_of_no_message", "VAL_ 7 S 1 \"one\" ;\n", 11, "the id of a message defined by BO_ in VAL_"},
        ErrorRow{"value_of_no_signal", kMessage + "VAL_ 100 S 1 \"one\" ;\n", 12, "a signal of message M in VAL_"},
        ErrorRow{"value_without_text", kMessage + " SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\nVAL_ 100 S 1 2 ;\n", 13,
                 "the text of the value"},
        ErrorRow{"float_of_16_bits", kMessage + " SG_ S : 0|16@1+ (1,0) [0|0] \"\" X\nSIG_VALTYPE_ 100 S : 1;\n", 13,
                 "expected a length of 32 bits for the float signal S, which has 16"},
        ErrorRow{"value_type_3", kMessage + " SG_ S : 0|16@1+ (1,0) [0|0] \"\" X\nSIG_VALTYPE_ 100 S : 3;\n", 13,
                 "the value type 0 (integer), 1 (float) or 2 (double)"},
        ErrorRow{"multiplexed_without_switch", kMessage + " SG_ S m1 : 0|8@1+ (1,0) [0|0] \"\" X\n", 12,
                 "expected a switch (M) in message M for the multiplexed signal S"},
        ErrorRow{"switches_in_a_circle",
                 kMessage + " SG_ A m1M : 0|8@1+ (1,0) [0|0] \"\" X\n SG_ B m1M : 8|8@1+ (1,0) [0|0] \"\" X\n"
                            "SG_MUL_VAL_ 100 A B 1-1;\nSG_MUL_VAL_ 100 B A 1-1;\n",
                 12, "expected switches that do not select themselves: A of message M does"},
        ErrorRow{"range_without_dash", kMessage + " SG_ A M : 0|8@1+ (1,0) [0|0] \"\" X\n SG_ B m1 : 8|8@1+ (1,0) "
                                                  "[0|0] \"\" X\nSG_MUL_VAL_ 100 B A 1 2;\n",
                 14, "'-' in the range"},
        ErrorRow{"section_never_ends", "\nBA_DEF_ BO_ \"X\" INT 0 1\n", 13, "';' to end the BA_DEF_ that starts on line 12"},
        ErrorRow{"string_never_ends", "\nCM_ \"open\n;\n", 12, "a closing '\"' for the string that starts here"},
        ErrorRow{"line_count_after_a_long_comment", "CM_ \"one\ntwo\nthree\";\nBO_ 1 : 8 X\n", 14,
                 "a message name after the id"}));

TEST(DbcReader, WarnsOfASignalBeyondItsMessageAndNeverReadsPastTheFrame) {
    const Database database = Loaded(std::string(kHeader) + R"(
BO_ 100 Short: 2 Engine
 SG_ Inside : 0|16@1+ (1,0) [0|0] "" Dash
 SG_ Beyond : 12|8@1+ (1,0) [0|0] "" Dash
 SG_ BeyondMotorola : 15|24@0+ (1,0) [0|0] "" Dash
)");
    EXPECT_EQ(database.warnings(),
              (std::vector<std::string>{"line 14: signal Beyond reaches byte 2 beyond the 2 bytes of message Short",
                                        "line 15: signal BeyondMotorola reaches byte 3 beyond the 2 bytes of message "
                                        "Short"}));
    const Message& message = database.messages()[0];
    // Exactly two bytes on the heap, where a sanitizer sees any read beyond.
    const std::vector<uint8_t> two = {0x34, 0x12};
    const std::vector<SignalValue> values = Decode(message, two.data(), two.size());
    ASSERT_EQ(values.size(), 3u);
    EXPECT_TRUE(values[0].present);
    EXPECT_EQ(values[0].bits, 0x1234u);
    EXPECT_FALSE(values[1].present);
    EXPECT_FALSE(values[2].present);
    // A longer frame than the file says holds them.
    const uint8_t four[] = {0x34, 0x12, 0xAB, 0xCD};
    const std::vector<SignalValue> longer = Decode(message, four, sizeof four);
    EXPECT_TRUE(longer[1].present);
    EXPECT_EQ(longer[1].bits, 0xB1u);
    EXPECT_TRUE(longer[2].present);
    EXPECT_EQ(longer[2].bits, 0x12ABCDu);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(Encode(message, {{"Beyond", 1}}, bytes, error));
    EXPECT_EQ(error, "signal Beyond does not fit the 2 bytes of message Short");
}

TEST(DbcReader, TakesAByteOrderMarkAndCrLfLineEnds) {
    const Database database = Loaded("\xEF\xBB\xBFVERSION \"\"\r\nBO_ 100 M: 1 X\r\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\r\n");
    ASSERT_EQ(database.messages().size(), 1u);
    EXPECT_EQ(database.messages()[0].signals.size(), 1u);
    Database refused;
    LoadError error;
    EXPECT_FALSE(LoadDbc("VERSION \"\"\n\xC3\xA9", refused, error));
    EXPECT_EQ(error.Text(), "line 2: expected a DBC token, not the byte 0xC3");
}

TEST(DbcReader, AFileThatCannotBeReadIsNamed) {
    Database database;
    LoadError error;
    EXPECT_FALSE(LoadDbcFile("/nonexistent/folder/bus.dbc", database, error));
    EXPECT_EQ(error.Text(), "/nonexistent/folder/bus.dbc: cannot be read");
}

// Generous: the figure itself is in the benchmark (bench/dbc_bench.cpp).
TEST(DbcReader, TenThousandSignalsLoadWellUnderTheBound) {
    std::string text = kHeader;
    for (int m = 0; m < 1000; ++m) {
        text += "BO_ " + std::to_string(m) + " Message" + std::to_string(m) + ": 8 Engine\n";
        for (int s = 0; s < 10; ++s)
            text += " SG_ Signal" + std::to_string(s) + " : " + std::to_string(s * 6) + "|6@" + (s % 2 ? "1" : "0") +
                    "- (0.5,-10) [-26|5.5] \"unit\" Dash\n";
        text += "CM_ SG_ " + std::to_string(m) + " Signal3 \"a comment\";\n";
        text += "VAL_ " + std::to_string(m) + " Signal1 0 \"zero\" 1 \"one\" ;\n";
    }
    const auto start = std::chrono::steady_clock::now();
    const Database database = Loaded(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(database.messages().size(), 1000u);
    size_t signals = 0;
    for (const Message& message : database.messages()) signals += message.signals.size();
    EXPECT_EQ(signals, 10000u);
    EXPECT_LT(seconds, 5.0);
}

}  // namespace
}  // namespace taverlin::dbc
