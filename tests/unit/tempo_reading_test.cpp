#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "judgement/tempo_reading.h"

namespace varnolet {
namespace {

struct ReadingCase {
    std::string name;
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
        ReadingCase{"Plain", "120", 120},
        ReadingCase{"LeadingBlank", " 121", 121},
        ReadingCase{"LeadingBlanksAndTab", "   \t 60", 60},
        ReadingCase{"Letters", "abc", 0},
        ReadingCase{"Empty", "", 0},
        ReadingCase{"BlanksOnly", "   ", 0},
        ReadingCase{"MinusAlone", "-", 0},
        ReadingCase{"PlusAlone", "+", 0},
        ReadingCase{"PointAlone", ".", 0},
        ReadingCase{"Negative", "-5", -5},
        ReadingCase{"PlusSign", "+7", 7},
        ReadingCase{"LargerThanTheSpinOffers", "500", 500},
        ReadingCase{"UnitAfter", "150bpm", 150},
        ReadingCase{"HalfDownToEven", "90.5", 90},
        ReadingCase{"HalfUpToEven", "91.5", 92},
        ReadingCase{"NegativeHalfToEven", "-2.5", -2},
        ReadingCase{"FractionOnly", ".5", 0},
        ReadingCase{"PointWithoutFraction", "1.", 1},
        ReadingCase{"FractionThenLetter", "7.9x", 8},
        ReadingCase{"SecondNumberIgnored", "12 34", 12},
        ReadingCase{"BlankAfterMinus", "- 5", 0},
        ReadingCase{"ExponentUnread", "1e3", 1},
        ReadingCase{"HexUnread", "0x20", 0},
        ReadingCase{"Infinity", "inf", 0},
        ReadingCase{"NotANumber", "nan", 0},
        // As a Japanese input method types them in full-width mode: digits, sign, point
        // and the ideographic space, alone or mixed with ASCII; and the minus sign U+2212.
        ReadingCase{"FullWidthDigits", "１２０", 120},
        ReadingCase{"IdeographicSpaceFirst", "　１２０", 120},
        ReadingCase{"MixedSpacesFirst", "　 \t　60", 60},
        ReadingCase{"MixedDigits", "１2０", 120},
        ReadingCase{"FullWidthPlus", "＋７", 7},
        ReadingCase{"FullWidthMinus", "－５", -5},
        ReadingCase{"MinusSignU2212", "−５", -5},
        ReadingCase{"AsciiMinusFullWidthDigit", "-５", -5},
        ReadingCase{"FullWidthPoint", "９０．５", 90},
        ReadingCase{"FullWidthDigitsAsciiPoint", "９１.５", 92},
        ReadingCase{"FullWidthUnit", "１５０ｂｐｍ", 150},
        ReadingCase{"FullWidthSecondNumberIgnored", "１２　３", 12},
        ReadingCase{"FullWidthPast16Bits", "３２７６８", std::nullopt},
        // Pasted from a web page or a word processor: every Unicode space, the byte order
        // mark and the directional marks in front of the number are skipped like blanks.
        ReadingCase{"NoBreakSpaceFirst", "\u00A0" "120", 120},
        ReadingCase{"OghamSpaceMarkFirst", "\u1680" "120", 120},
        ReadingCase{"EnQuadFirst", "\u2000" "120", 120},
        ReadingCase{"EmSpaceFirst", "\u2003" "120", 120},
        ReadingCase{"FigureSpaceFirst", "\u2007" "120", 120},
        ReadingCase{"ThinSpaceFirst", "\u2009" "120", 120},
        ReadingCase{"HairSpaceFirst", "\u200A" "120", 120},
        ReadingCase{"NarrowNoBreakSpaceFirst", "\u202F" "120", 120},
        ReadingCase{"MediumMathematicalSpaceFirst", "\u205F" "120", 120},
        ReadingCase{"ByteOrderMarkFirst", "\uFEFF" "120", 120},
        ReadingCase{"LeftToRightMarkFirst", "\u200E" "120", 120},
        ReadingCase{"RightToLeftMarkFirst", "\u200F" "120", 120},
        ReadingCase{"ArabicLetterMarkFirst", "\u061C" "120", 120},
        ReadingCase{"InvisiblesMixedFirst", "\uFEFF\u00A0 \u200E\u3000\u2009" "-90.5", -90},
        ReadingCase{"NoBreakSpaceBeforeFullWidth", "\u00A0" "１２０", 120},
        ReadingCase{"NoBreakSpaceAfterMinus", "-\u00A0" "5", 0},
        ReadingCase{"NoBreakSpaceInsideDigits", "12\u00A0" "34", 12},
        // Controls that open a span (embedding, override, isolate) and invisible characters
        // that are not spaces stay unread, as any other letter does.
        ReadingCase{"LeftToRightIsolateFirst", "\u2066" "120", 0},
        ReadingCase{"LeftToRightEmbeddingFirst", "\u202A" "120", 0},
        ReadingCase{"ZeroWidthSpaceFirst", "\u200B" "120", 0},
        // Other look-alikes stay unread: the ideographic zero, a full-width comma, a dash.
        ReadingCase{"IdeographicZero", "〇", 0},
        ReadingCase{"FullWidthComma", "１，５", 1},
        ReadingCase{"Hyphen", "‐５", 0},
        // The edges of the 16-bit range, and just past them.
        ReadingCase{"Largest", "32767", 32767},
        ReadingCase{"Smallest", "-32768", -32768},
        ReadingCase{"LargestPlusAHalf", "32767.5", std::nullopt},
        ReadingCase{"LargestPlusUnderAHalf", "32767.4", 32767},
        ReadingCase{"SmallestMinusAHalf", "-32768.5", -32768},
        ReadingCase{"SmallestMinusOverAHalf", "-32768.6", std::nullopt},
        ReadingCase{"OnePastTheLargest", "32768", std::nullopt},
        ReadingCase{"FarPastTheSmallest", "-40000", std::nullopt},
        ReadingCase{"TwentyDigits", "99999999999999999999", std::nullopt},
        // Rounded from the digits as typed: a double would round each of these wrongly.
        ReadingCase{"JustOverAHalf", "0.50000000000000001", 1},
        ReadingCase{"JustUnderAHalf", "1.4999999999999999", 1},
        ReadingCase{"JustOverAHalfOfATempo", "150.50000000000001", 151},
        ReadingCase{"JustUnderAHalfPastTheLargest", "32767.49999999999999", 32767},
        ReadingCase{"JustOverAHalfPastTheSmallest", "-32768.50000000000001", std::nullopt},
        // Beyond the digits a 32-bit number holds: 2^32 + 120 would wrap to 120.
        ReadingCase{"TenDigits", "9999999999", std::nullopt},
        ReadingCase{"TwoToThe32Plus120", "4294967416", std::nullopt},
        ReadingCase{"MinusTwoToThe32Plus120", "-4294967416", std::nullopt}),
    [](const testing::TestParamInfo<ReadingCase>& info) { return info.param.name; });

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
