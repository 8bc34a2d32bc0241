#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>

#include "judgement/judge_note_length.h"
#include "judgement/note_value_table.h"
#include "judgement/number_text.h"
#include "judgement/rounding.h"

namespace varnolet {
namespace {

struct JudgeCase {
    Tempo tempo;
    PressDuration durationMs;
    std::int32_t pressValue;
    Verdict verdict;
};

void PrintTo(const JudgeCase& c, std::ostream* out) {
    *out << "tempo " << c.tempo << ", " << c.durationMs << " ms";
}

class JudgeNoteLengthTest : public testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeNoteLengthTest, GivesPressValueAndRow) {
    const JudgeCase& c = GetParam();
    const Judgement judgement = JudgeNoteLength(c.tempo, c.durationMs);
    ASSERT_TRUE(judgement.pressValue.has_value());
    EXPECT_EQ(*judgement.pressValue, c.pressValue);
    EXPECT_EQ(judgement.verdict, c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JudgeNoteLengthTest,
    testing::Values(
        // Tempo 120 across the note values.
        JudgeCase{120, 500, 240, 7}, JudgeCase{120, 1000, 120, 5}, JudgeCase{120, 2000, 60, 3},
        JudgeCase{120, 4000, 30, 2}, JudgeCase{120, 250, 480, 9}, JudgeCase{120, 125, 960, 11},
        JudgeCase{120, 750, 160, 6}, JudgeCase{120, 3000, 40, 3}, JudgeCase{120, 8000, 15, 1},
        JudgeCase{120, 16000, 8, 1}, JudgeCase{120, 20000, 6, 0},
        // The short end: 63 ms is still a thirty-second note, 62 ms is past it.
        JudgeCase{120, 63, 1905, 13}, JudgeCase{120, 62, 1935, CannotJudge},
        // Exactly on a threshold belongs to that row; one past it to the next.
        JudgeCase{7, 1000, 7, 0}, JudgeCase{8, 1000, 8, 1}, JudgeCase{15, 1000, 15, 1}, JudgeCase{16, 1000, 16, 2},
        JudgeCase{30, 1000, 30, 2}, JudgeCase{31, 1000, 31, 3}, JudgeCase{60, 1000, 60, 3},
        JudgeCase{61, 1000, 61, 4}, JudgeCase{90, 1000, 90, 4}, JudgeCase{91, 1000, 91, 5},
        JudgeCase{120, 1000, 120, 5}, JudgeCase{121, 1000, 121, 6}, JudgeCase{180, 1000, 180, 6},
        JudgeCase{181, 1000, 181, 7}, JudgeCase{240, 1000, 240, 7}, JudgeCase{241, 1000, 241, 8},
        JudgeCase{360, 1000, 360, 8}, JudgeCase{361, 1000, 361, 9}, JudgeCase{480, 1000, 480, 9},
        JudgeCase{481, 1000, 481, 10}, JudgeCase{720, 1000, 720, 10}, JudgeCase{721, 1000, 721, 11},
        JudgeCase{960, 1000, 960, 11}, JudgeCase{961, 1000, 961, 12}, JudgeCase{1440, 1000, 1440, 12},
        JudgeCase{1441, 1000, 1441, 13}, JudgeCase{1920, 1000, 1920, 13}, JudgeCase{1921, 1000, 1921, CannotJudge},
        // The duration is divided by 1000 first: 33 / 4.4 falls just below 7.5, while
        // 33000 / 4400 would be exactly 7.5 and round to 8.
        JudgeCase{33, 4400, 7, 0},
        // No lower bound: zero and negative tempi land in the first row.
        JudgeCase{0, 1, 0, 0}, JudgeCase{0, 777, 0, 0}, JudgeCase{-120, 500, -240, 0},
        JudgeCase{-32768, 1, -32768000, 0},
        // Halves go to the even neighbour.
        JudgeCase{5, 2000, 2, 0}, JudgeCase{3, 2000, 2, 0}, JudgeCase{7, 2000, 4, 0}, JudgeCase{-5, 2000, -2, 0},
        // Values beyond 16 bits are shown truthfully and judged like any other.
        JudgeCase{120, 3, 40000, CannotJudge}, JudgeCase{32767, 1, 32767000, CannotJudge},
        // The longest measurable press.
        JudgeCase{32767, 4000000, 8, 1}, JudgeCase{32767, 4294967295u, 0, 0}));

TEST(JudgeNoteLength, ZeroDurationCannotBeJudgedAndShowsNoNumber) {
    for (const Tempo tempo : {Tempo{0}, Tempo{120}, Tempo{-1}, std::numeric_limits<Tempo>::max()}) {
        const Judgement judgement = JudgeNoteLength(tempo, 0);
        EXPECT_FALSE(judgement.pressValue.has_value()) << tempo;
        EXPECT_EQ(judgement.verdict, CannotJudge) << tempo;
        EXPECT_EQ(ValueLabelText(judgement.pressValue), "測定不能");
    }
}

TEST(NumberText, BlankBeforeNonNegativeMinusBeforeNegative) {
    EXPECT_EQ(NumberText(120), " 120");
    EXPECT_EQ(NumberText(0), " 0");
    EXPECT_EQ(NumberText(-5), "-5");
    EXPECT_EQ(NumberText(40000), " 40000");
    EXPECT_EQ(NumberText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(RoundHalfEven, HalvesGoToEvenNeighbour) {
    const struct {
        double in, out;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {-0.5, -0}, {1.5, 2},
                 {90.5, 90}, {91.5, 92}, {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {1e300, 1e300}};
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isinf(RoundHalfEven(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(RoundHalfEven(std::numeric_limits<double>::quiet_NaN())));
}

// Every row's verdict as the output area shows it, named in the table's order.
TEST(ResultText, NamesEachOfTheFourteenRows) {
    const char* const names[] = {"４小節全音符", "３小節全音符", "２小節全音符", "全音符",
                                 "付点全音符",   "２分音符",     "付点２分音符", "４分音符",
                                 "付点４分音符", "８分音符",     "付点８分音符", "１６分音符",
                                 "付点１６分音符", "３２分音符"};
    ASSERT_EQ(NoteValueTable.size(), std::size(names));
    for (std::size_t row = 0; row < std::size(names); ++row) {
        EXPECT_EQ(ResultText(120, static_cast<int>(row)),
                  std::string("クリックされた長さはテンポ\r\n 120でだいたい") + names[row] + "の長さです。")
            << row;
    }
}

TEST(ResultText, RowGivesTwoLinesWithTempoAsNumberText) {
    EXPECT_EQ(ResultText(120, 7),
              "クリックされた長さはテンポ\r\n 120でだいたい４分音符の長さです。");
    EXPECT_EQ(ResultText(0, 0), "クリックされた長さはテンポ\r\n 0でだいたい４小節全音符の長さです。");
    EXPECT_EQ(ResultText(-5, 0), "クリックされた長さはテンポ\r\n-5でだいたい４小節全音符の長さです。");
    EXPECT_EQ(ResultText(120, 13), "クリックされた長さはテンポ\r\n 120でだいたい３２分音符の長さです。");
}

TEST(ResultText, CannotJudgeIsOneLine) {
    EXPECT_EQ(ResultText(120, CannotJudge),
              "判定不能です。テンポの変更もしくは、ボタンを押す長さを変えてください");
}

TEST(ValueLabelText, IsNumberTextOfThePressValueForEveryVerdict) {
    EXPECT_EQ(ValueLabelText(240), " 240");
    EXPECT_EQ(ValueLabelText(1935), " 1935");
    EXPECT_EQ(ValueLabelText(-240), "-240");
    EXPECT_EQ(ValueLabelText(0), " 0");
}

// Every tempo against the durations that sit on an edge: the judgement is defined
// (the sanitizer build turns any undefined step into a failure) and self-consistent.
TEST(JudgeNoteLength, EveryTempoAgainstEdgeDurationsIsDefinedAndConsistent) {
    const PressDuration durations[] = {0,    1,    2,    3,    7,    62,   63,     125,        250,
                                       500,  999,  1000, 1001, 2000, 4000, 8000,   60000,      65535,
                                       65536, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
    for (int t = std::numeric_limits<Tempo>::min(); t <= std::numeric_limits<Tempo>::max(); ++t) {
        const auto tempo = static_cast<Tempo>(t);
        for (const PressDuration duration : durations) {
            const Judgement judgement = JudgeNoteLength(tempo, duration);
            ASSERT_EQ(judgement.pressValue.has_value(), duration != 0);
            ASSERT_EQ(judgement.verdict, VerdictFor(judgement.pressValue));
            if (!judgement.pressValue) continue;
            const std::int32_t value = *judgement.pressValue;
            // Rounding moves a value by half a unit at most.
            const double exact = tempo / (duration / 1000.0);
            ASSERT_LE(std::abs(value - exact), 0.5) << tempo << " " << duration;
            if (judgement.verdict) {
                ASSERT_LE(value, NoteValueTable[*judgement.verdict].threshold);
                if (*judgement.verdict > 0) {
                    ASSERT_GT(value, NoteValueTable[*judgement.verdict - 1].threshold);
                }
            } else {
                ASSERT_GT(value, NoteValueTable.back().threshold);
            }
            ASSERT_FALSE(ResultText(tempo, judgement.verdict).empty());
        }
    }
}

}  // namespace
}  // namespace varnolet
