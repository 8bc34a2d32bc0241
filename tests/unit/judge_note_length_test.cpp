#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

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
        // The duration is divided by 1000 first: 33 / 4.4 falls just below 7.5, while
        // 33000 / 4400 would be exactly 7.5 and round to 8. The verdict goes by the
        // 4.4 s in beats: 14400 / 33 / 4.4 = 99.2, a half note's row.
        JudgeCase{33, 4400, 7, 5},
        // No lower bound: zero and negative tempi land in the first row.
        JudgeCase{0, 1, 0, 0}, JudgeCase{0, 777, 0, 0}, JudgeCase{-120, 500, -240, 0},
        JudgeCase{-32768, 1, -32768000, 0},
        // Halves of the press value go to the even neighbour; the verdict still goes by
        // the beats: 2 s at tempo 5 is a sixth of a beat (1440), at tempo 3 a tenth
        // (2400, too short), at tempo 7 seven thirtieths (1028.6).
        JudgeCase{5, 2000, 2, 12}, JudgeCase{3, 2000, 2, CannotJudge}, JudgeCase{7, 2000, 4, 12},
        JudgeCase{-5, 2000, -2, 0},
        // Values beyond 16 bits are shown truthfully; a millisecond at the largest tempo
        // is 0.546 beats, an eighth note's row.
        JudgeCase{120, 3, 40000, CannotJudge}, JudgeCase{32767, 1, 32767000, 9},
        // The longest measurable press.
        JudgeCase{32767, 4000000, 8, 0}, JudgeCase{32767, 4294967295u, 0, 0}));

// Each plain note held for its length, rounded up to a whole millisecond, is named
// for itself whatever the tempo; and so is a hold 2 % longer.
TEST(JudgeNoteLength, PlainNotesHeldForTheirLengthAreNamedAtEveryTempo) {
    static constexpr std::string_view names[] = {"２小節全音符", "全音符",     "２分音符",  "４分音符",
                                                 "８分音符",     "１６分音符", "３２分音符"};
    const struct {
        Tempo tempo;
        PressDuration ms[std::size(names)];  // 8, 4, 2, 1, 1/2, 1/4 and 1/8 of a beat
    } cases[] = {
        {30, {16000, 8000, 4000, 2000, 1000, 500, 250}},  {60, {8000, 4000, 2000, 1000, 500, 250, 125}},
        {90, {5334, 2667, 1334, 667, 334, 167, 84}},      {120, {4000, 2000, 1000, 500, 250, 125, 63}},
        {150, {3200, 1600, 800, 400, 200, 100, 50}},      {200, {2400, 1200, 600, 300, 150, 75, 38}},
        {240, {2000, 1000, 500, 250, 125, 63, 32}},       {360, {1334, 667, 334, 167, 84, 42, 21}},
    };
    for (const auto& c : cases) {
        for (std::size_t note = 0; note < std::size(names); ++note) {
            for (const PressDuration ms : {c.ms[note], c.ms[note] * 102 / 100}) {
                const Verdict verdict = JudgeNoteLength(c.tempo, ms).verdict;
                ASSERT_TRUE(verdict.has_value()) << "tempo " << c.tempo << ", " << ms << " ms";
                EXPECT_EQ(NoteValueTable[*verdict].name, names[note]) << "tempo " << c.tempo << ", " << ms << " ms";
            }
        }
    }
}

// The press value stays tempo / seconds whatever the verdict: at tempo 60 a quarter
// note shows 60 and reads as a quarter note.
TEST(JudgeNoteLength, ThePressValueIsTheTempoOverTheSecondsAtEveryTempo) {
    const Judgement quarterAt60 = JudgeNoteLength(60, 1000);
    EXPECT_EQ(quarterAt60.pressValue, 60);
    EXPECT_EQ(quarterAt60.judgedValue, 240);
    EXPECT_EQ(quarterAt60.verdict, 7);
    EXPECT_EQ(ResultText(60, quarterAt60.verdict), "クリックされた長さはテンポ\r\n 60でだいたい４分音符の長さです。");
}

// A value exactly on a threshold belongs to that row; one past it to the next.
TEST(VerdictFor, TakesTheFirstRowWhoseThresholdReachesTheValue) {
    const struct {
        std::int32_t value;
        Verdict verdict;
    } cases[] = {{-32768000, 0}, {0, 0},    {7, 0},     {8, 1},     {15, 1},    {16, 2},    {30, 2},
                 {31, 3},        {60, 3},   {61, 4},    {90, 4},    {91, 5},    {120, 5},   {121, 6},
                 {180, 6},       {181, 7},  {240, 7},   {241, 8},   {360, 8},   {361, 9},   {480, 9},
                 {481, 10},      {720, 10}, {721, 11},  {960, 11},  {961, 12},  {1440, 12}, {1441, 13},
                 {1920, 13},     {1921, CannotJudge},   {14400000, CannotJudge}};
    for (const auto& c : cases) EXPECT_EQ(VerdictFor(c.value), c.verdict) << c.value;
    EXPECT_EQ(VerdictFor(std::nullopt), CannotJudge);
}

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

// A value on a row's threshold takes that row, one past it the next; past the last,
// no row.
TEST(VerdictFor, AValueOnAThresholdTakesThatRowAndOnePastItTheNext) {
    const std::int32_t thresholds[] = {7, 15, 30, 60, 90, 120, 180, 240, 360, 480, 720, 960, 1440, 1920};
    for (std::size_t row = 0; row < std::size(thresholds); ++row) {
        EXPECT_EQ(VerdictFor(thresholds[row]), Verdict{row}) << thresholds[row];
        const Verdict next = row + 1 < std::size(thresholds) ? Verdict{row + 1} : CannotJudge;
        EXPECT_EQ(VerdictFor(thresholds[row] + 1), next) << thresholds[row] + 1;
    }
}

// Every row's verdict as the output area shows it, named in the table's order.
TEST(ResultText, NamesEachOfTheFourteenRows) {
    const char* const names[] = {"４小節全音符", "３小節全音符", "２小節全音符", "全音符",
                                 "付点全音符",   "２分音符",     "付点２分音符", "４分音符",
                                 "付点４分音符", "８分音符",     "付点８分音符", "１６分音符",
                                 "付点１６分音符", "３２分音符"};
    ASSERT_EQ(NoteValueTable.size(), std::size(names));
    for (std::size_t row = 0; row < std::size(names); ++row) {
        EXPECT_EQ(ResultText(120, Verdict{row}),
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

// At tempo 120 the verdict rests on the press value itself, for every length of hold.
TEST(JudgeNoteLength, AtTempo120TheJudgedValueIsThePressValue) {
    for (PressDuration duration = 1; duration <= 200000; ++duration) {
        const Judgement judgement = JudgeNoteLength(120, duration);
        ASSERT_EQ(judgement.judgedValue, judgement.pressValue) << duration;
    }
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
            ASSERT_EQ(judgement.judgedValue.has_value(), duration != 0 && tempo > 0);
            if (!judgement.pressValue) {
                ASSERT_EQ(judgement.verdict, CannotJudge);
                continue;
            }
            // Rounding moves a value by half a unit at most.
            const double seconds = duration / 1000.0;
            ASSERT_LE(std::abs(*judgement.pressValue - tempo / seconds), 0.5) << tempo << " " << duration;
            if (tempo <= 0) {
                ASSERT_EQ(judgement.verdict, 0u) << tempo << " " << duration;
                continue;
            }
            const std::int32_t value = *judgement.judgedValue;
            ASSERT_LE(std::abs(value - 14400.0 / (tempo * seconds)), 0.5) << tempo << " " << duration;
            ASSERT_EQ(judgement.verdict, VerdictFor(value));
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
