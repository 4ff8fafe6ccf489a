// Signals between bytes and values: where the bits stand in both byte
// orders, the encoder's round trips through the decoder, and the values it
// refuses.
#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <random>
#include <string>

#include "dbc/database.h"
#include "dbc/signal_bits.h"

namespace taverlin::dbc {
namespace {

struct BitsRow {
    const char* what;
    ByteOrder order;
    uint32_t start;
    uint32_t length;
    std::vector<uint8_t> data;
    uint64_t value;
    uint32_t last_byte;
};

void PrintTo(const BitsRow& row, std::ostream* out) { *out << row.what; }

class SignalBits : public testing::TestWithParam<BitsRow> {};

TEST_P(SignalBits, ReadWhereTheyStand) {
    const BitsRow& row = GetParam();
    EXPECT_EQ(LastByte(row.order, row.start, row.length), row.last_byte);
    EXPECT_EQ(ReadBits(row.data.data(), row.order, row.start, row.length), row.value);
    std::vector<uint8_t> written(row.data.size(), 0);
    WriteBits(written.data(), row.order, row.start, row.length, row.value);
    EXPECT_EQ(ReadBits(written.data(), row.order, row.start, row.length), row.value);
}

// `size` bytes, all zero but the last.
std::vector<uint8_t> EndingIn(size_t size, uint8_t last) {
    std::vector<uint8_t> bytes(size, 0);
    bytes.back() = last;
    return bytes;
}

constexpr ByteOrder kIntel = ByteOrder::kIntel;
constexpr ByteOrder kMotorola = ByteOrder::kMotorola;

INSTANTIATE_TEST_SUITE_P(
    Rows, SignalBits,
    testing::Values(
        BitsRow{"intel_byte_0", kIntel, 0, 8, {0x12, 0x34}, 0x12, 0},
        BitsRow{"intel_across_a_byte", kIntel, 4, 8, {0x12, 0x34}, 0x41, 1},
        BitsRow{"intel_16_little_endian", kIntel, 0, 16, {0x12, 0x34}, 0x3412, 1},
        BitsRow{"intel_one_bit", kIntel, 9, 1, {0x00, 0x02}, 1, 1},
        BitsRow{"motorola_16_big_endian", kMotorola, 7, 16, {0x12, 0x34}, 0x1234, 1},
        BitsRow{"motorola_across_a_byte", kMotorola, 3, 8, {0x12, 0x34}, 0x23, 1},
        BitsRow{"motorola_low_nibble", kMotorola, 3, 4, {0x12, 0x34}, 0x2, 0},
        BitsRow{"motorola_from_bit_0", kMotorola, 0, 2, {0x01, 0x80}, 0x3, 1},
        BitsRow{"motorola_12_bits", kMotorola, 15, 12, {0x00, 0xAB, 0xC0}, 0xABC, 2},
        BitsRow{"intel_64", kIntel, 0, 64, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0807060504030201u, 7},
        BitsRow{"motorola_64", kMotorola, 7, 64, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0102030405060708u, 7},
        BitsRow{"intel_64_across_nine_bytes", kIntel, 4, 64,
                {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0E}, 0xEFFFFFFFFFFFFFFFu, 8},
        BitsRow{"motorola_64_across_nine_bytes", kMotorola, 3, 64,
                {0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}, 0x8000000000000001u, 8},
        BitsRow{"fd_last_byte", kIntel, 504, 8, EndingIn(64, 0x5A), 0x5A, 63}));

// Writing a signal changes its bits and no other, whatever stood there.
TEST(SignalBits, WritingKeepsTheOtherBits) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        const ByteOrder order = random() % 2 ? kIntel : kMotorola;
        const uint32_t length = 1 + static_cast<uint32_t>(random() % 64);
        const uint32_t first = static_cast<uint32_t>(random() % (8 * 16 - length + 1));  // counted from the start
        const uint32_t start = order == kIntel ? first : first / 8 * 8 + 7 - first % 8;
        const uint64_t value = random() & (length == 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1);
        std::vector<uint8_t> ones(16, 0xFF);
        std::vector<uint8_t> zeros(16, 0x00);
        WriteBits(ones.data(), order, start, length, value);
        WriteBits(zeros.data(), order, start, length, value);
        ASSERT_EQ(ReadBits(ones.data(), order, start, length), value) << start << "|" << length;
        ASSERT_EQ(ReadBits(zeros.data(), order, start, length), value) << start << "|" << length;
        size_t differing_bits = 0;
        for (size_t b = 0; b < 16; ++b)
            differing_bits += std::bitset<8>(ones[b] ^ zeros[b]).count();
        EXPECT_EQ(differing_bits, 8 * 16 - length) << start << "|" << length;
    }
}

const char kFile[] = R"(VERSION ""
NS_ :
BS_:
BU_: A B
BO_ 291 Engine: 24 A
 SG_ Rpm : 0|16@1+ (0.25,0) [0|16000] "rpm" B
 SG_ Temp : 23|8@0- (1,-40) [-40|87] "degC" B
 SG_ Delta : 24|12@1- (0.5,0) [0|0] "" B
 SG_ Voltage : 63|32@0- (1,0) [0|0] "V" B
 SG_ Energy : 128|64@1- (2,1) [0|0] "J" B
BO_ 512 Pages: 8 A
 SG_ Page M : 0|2@1+ (1,0) [0|0] "" B
 SG_ Volts m0 : 8|16@1+ (0.001,0) [0|60] "V" B
 SG_ Amps m1 : 8|16@1- (0.01,0) [0|0] "A" B
 SG_ Tail : 56|8@1+ (1,0) [0|0] "" B
BO_ 768 Overlap: 2 A
 SG_ Low : 0|8@1+ (1,0) [0|0] "" B
 SG_ Whole : 0|16@1+ (1,0) [0|0] "" B
SIG_VALTYPE_ 291 Voltage : 1;
SIG_VALTYPE_ 291 Energy : 2;
VAL_ 512 Page 0 "volts" 1 "amps" ;
)";

class Codec : public testing::Test {
protected:
    void SetUp() override {
        LoadError error;
        ASSERT_TRUE(LoadDbc(kFile, database_, error)) << error.Text();
    }
    const Message& engine() const { return *database_.Find(0x123, false); }
    const Message& pages() const { return *database_.Find(0x200, false); }
    std::map<std::string, double> RoundTrip(const Message& message, const std::map<std::string, double>& values) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(Encode(message, values, bytes, error)) << error;
        EXPECT_EQ(bytes.size(), message.length);
        std::map<std::string, double> decoded;
        for (const SignalValue& value : Decode(message, bytes.data(), bytes.size()))
            decoded[value.signal->name] = value.physical;
        return decoded;
    }

    Database database_;
};

TEST_F(Codec, EncodedValuesDecodeAsGiven) {
    const std::map<std::string, double> given = {
        {"Rpm", 2000.25}, {"Temp", -40}, {"Delta", -1024}, {"Voltage", 12.5}, {"Energy", -1.5e300}};
    EXPECT_EQ(RoundTrip(engine(), given), given);
    EXPECT_EQ(RoundTrip(engine(), {{"Temp", 87}, {"Delta", 1023.5}}),
              (std::map<std::string, double>{{"Rpm", 0}, {"Temp", 87}, {"Delta", 1023.5}, {"Voltage", 0},
                                             {"Energy", 1}}));
    // Between two raw steps, the nearer one.
    EXPECT_EQ(RoundTrip(engine(), {{"Rpm", 100.1}}).at("Rpm"), 100);
}

TEST_F(Codec, AMultiplexedSignalTravelsWithItsSwitch) {
    EXPECT_EQ(RoundTrip(pages(), {{"Page", 1}, {"Amps", -3.5}, {"Tail", 9}}),
              (std::map<std::string, double>{{"Page", 1}, {"Amps", -3.5}, {"Tail", 9}}));
    const std::map<std::string, double> volts = RoundTrip(pages(), {{"Volts", 12.345}});
    EXPECT_EQ(volts.size(), 3u);
    EXPECT_EQ(volts.at("Page"), 0);
    EXPECT_NEAR(volts.at("Volts"), 12.345, 1e-12);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(Encode(pages(), {{"Page", 1}, {"Amps", 1}}, bytes, error)) << error;
    const std::vector<SignalValue> values = Decode(pages(), bytes.data(), bytes.size());
    ASSERT_EQ(values.size(), 3u);
    ASSERT_NE(values[0].text, nullptr);
    EXPECT_EQ(*values[0].text, "amps");
    EXPECT_EQ(values[1].integer, 100);
    // A switch outside every page: only the plain signals.
    const uint8_t page_3[8] = {3, 0xFF, 0xFF, 0, 0, 0, 0, 7};
    EXPECT_EQ(Decode(pages(), page_3, sizeof page_3).size(), 2u);
}

// Signals that share bits: the value given wins over the zeros of one not given.
TEST_F(Codec, AGivenValueIsNotCoveredByASignalLeftOut) {
    const Message& overlap = *database_.Find(0x300, false);
    EXPECT_EQ(RoundTrip(overlap, {{"Low", 0x5A}}), (std::map<std::string, double>{{"Low", 0x5A}, {"Whole", 0x5A}}));
    EXPECT_EQ(RoundTrip(overlap, {{"Whole", 0x1234}}),
              (std::map<std::string, double>{{"Low", 0x34}, {"Whole", 0x1234}}));
}

struct RefusalRow {
    const char* what;
    bool pages;  // else the engine message
    std::map<std::string, double> values;
    const char* error;
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.what; }

class Refusals : public testing::TestWithParam<RefusalRow> {};

TEST_P(Refusals, SayWhy) {
    Database database;
    LoadError load_error;
    ASSERT_TRUE(LoadDbc(kFile, database, load_error));
    const Message& message = *database.Find(GetParam().pages ? 0x200 : 0x123, false);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(Encode(message, GetParam().values, bytes, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Refusals,
    testing::Values(RefusalRow{"above_max", false, {{"Rpm", 16000.25}}, "Rpm=16000.25 is outside its range [0|16000]"},
                    RefusalRow{"below_min", false, {{"Temp", -41}}, "Temp=-41 is outside its range [-40|87]"},
                    RefusalRow{"no_range_but_too_many_bits", false, {{"Delta", 1024}},
                               "Delta=1024 needs a raw value beyond its 12 bits"},
                    RefusalRow{"signed_below_its_bits", false, {{"Delta", -1024.5}},
                               "Delta=-1024.5 needs a raw value beyond its 12 bits"},
                    RefusalRow{"unsigned_negative", true, {{"Tail", -1}}, "Tail=-1 needs a raw value beyond its 8 bits"},
                    RefusalRow{"not_a_number", false, {{"Voltage", std::nan("")}}, "Voltage=nan is not a number"},
                    RefusalRow{"unknown_signal", false, {{"Speed", 1}}, "message Engine has no signal Speed"},
                    RefusalRow{"not_selected_by_the_switch", true, {{"Page", 0}, {"Amps", 1}},
                               "signal Amps is not sent with Page=0"}));

TEST(NumberText, ShortAndHidingTheNoiseOfScaling) {
    const std::pair<double, const char*> rows[] = {
        {2000, "2000"}, {0.1, "0.1"}, {-459 * 0.1 + 20, "-25.9"}, {1e300, "1e+300"}, {0.1 + 0.2, "0.3"},
        {123456789.125, "123456789.125"}, {-0.0625, "-0.0625"}, {std::nan(""), "nan"}, {-INFINITY, "-inf"}};
    for (const auto& [value, text] : rows) EXPECT_EQ(NumberText(value), text);
}

}  // namespace
}  // namespace taverlin::dbc
