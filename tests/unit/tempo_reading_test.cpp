#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "judgement/tempo_reading.h"

namespace varnolet {
namespace {

struct ReadingCase {
    std::string text;
    std::optional<Tempo> tempo;
};

void PrintTo(const ReadingCase& c, std::ostream* out) { *out << "text \"" << c.text << '"'; }

class TempoFromTextTest : public testing::TestWithParam<ReadingCase> {};

TEST_P(TempoFromTextTest, ReadsLeadingNumberRoundedHalfEven) {
    EXPECT_EQ(TempoFromText(GetParam().text), GetParam().tempo) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, TempoFromTextTest,
    testing::Values(
        ReadingCase{"120", 120}, ReadingCase{" 121", 121}, ReadingCase{"   \t 60", 60},
        ReadingCase{"abc", 0}, ReadingCase{"", 0}, ReadingCase{"   ", 0}, ReadingCase{"-", 0},
        ReadingCase{"+", 0}, ReadingCase{".", 0}, ReadingCase{"-5", -5}, ReadingCase{"+7", 7},
        ReadingCase{"500", 500}, ReadingCase{"150bpm", 150}, ReadingCase{"90.5", 90}, ReadingCase{"91.5", 92},
        ReadingCase{"-2.5", -2}, ReadingCase{".5", 0}, ReadingCase{"1.", 1}, ReadingCase{"7.9x", 8},
        ReadingCase{"12 34", 12}, ReadingCase{"- 5", 0}, ReadingCase{"1e3", 1}, ReadingCase{"0x20", 0},
        ReadingCase{"inf", 0}, ReadingCase{"nan", 0},
        // As a Japanese input method types them in full-width mode: digits, sign, point
        // and the ideographic space, alone or mixed with ASCII; and the minus sign U+2212.
        ReadingCase{"１２０", 120}, ReadingCase{"　１２０", 120}, ReadingCase{"　 \t　60", 60},
        ReadingCase{"１2０", 120}, ReadingCase{"＋７", 7}, ReadingCase{"－５", -5}, ReadingCase{"−５", -5},
        ReadingCase{"-５", -5}, ReadingCase{"９０．５", 90}, ReadingCase{"９１.５", 92}, ReadingCase{"１５０ｂｐｍ", 150},
        ReadingCase{"１２　３", 12}, ReadingCase{"３２７６８", std::nullopt},
        // Other look-alikes stay unread: the ideographic zero, a full-width comma, a dash.
        ReadingCase{"〇", 0}, ReadingCase{"１，５", 1}, ReadingCase{"‐５", 0},
        // The edges of the 16-bit range, and just past them.
        ReadingCase{"32767", 32767}, ReadingCase{"-32768", -32768}, ReadingCase{"32767.5", std::nullopt},
        ReadingCase{"32767.4", 32767}, ReadingCase{"-32768.5", -32768}, ReadingCase{"-32768.6", std::nullopt},
        ReadingCase{"32768", std::nullopt}, ReadingCase{"-40000", std::nullopt},
        ReadingCase{"99999999999999999999", std::nullopt},
        // Rounded from the digits as typed: a double would round each of these wrongly.
        ReadingCase{"0.50000000000000001", 1}, ReadingCase{"1.4999999999999999", 1},
        ReadingCase{"150.50000000000001", 151}, ReadingCase{"32767.49999999999999", 32767},
        ReadingCase{"-32768.50000000000001", std::nullopt},
        // Beyond the digits a 32-bit number holds: 2^32 + 120 would wrap to 120.
        ReadingCase{"9999999999", std::nullopt}, ReadingCase{"4294967416", std::nullopt},
        ReadingCase{"-4294967416", std::nullopt}));

TEST(TempoFromText, HugeAndOddTextsNeitherCrashNorHang) {
    EXPECT_EQ(TempoFromText(std::string(5000, '9')), std::nullopt);
    EXPECT_EQ(TempoFromText("-" + std::string(5000, '9')), std::nullopt);
    EXPECT_EQ(TempoFromText("0." + std::string(5000, '0') + "1"), 0);
    EXPECT_EQ(TempoFromText(std::string(5000, '0') + "42"), 42);
    EXPECT_EQ(TempoFromText(std::string("\x01\x7f\xff" "120", 6)), 0);
    EXPECT_EQ(TempoFromText(std::string("12\0" "3", 4)), 12);
    // Cut-off UTF-8 of a full-width digit and of the ideographic space.
    EXPECT_EQ(TempoFromText("１\xEF\xBC"), 1);
    EXPECT_EQ(TempoFromText("\xE3\x80" "5"), 0);
}

TEST(LeadingNumber, KeepsTheFraction) {
    const DecimalNumber tempo = LeadingNumber(" 90.25 bpm");
    EXPECT_FALSE(tempo.negative);
    EXPECT_EQ(tempo.whole, "90");
    EXPECT_EQ(tempo.fraction, "25");
    const DecimalNumber negative = LeadingNumber("-.75");
    EXPECT_TRUE(negative.negative);
    EXPECT_EQ(negative.whole, "");
    EXPECT_EQ(negative.fraction, "75");
    const DecimalNumber fullWidth = LeadingNumber("　−１２．０５");
    EXPECT_TRUE(fullWidth.negative);
    EXPECT_EQ(fullWidth.whole, "12");
    EXPECT_EQ(fullWidth.fraction, "05");
}

}  // namespace
}  // namespace varnolet
