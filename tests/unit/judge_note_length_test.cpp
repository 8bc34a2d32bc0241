#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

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

// Each row named for its data, as "Tempo120Held500ms" or "TempoMinus5Held2000ms".
std::string CaseName(const testing::TestParamInfo<JudgeCase>& info) {
    const int tempo = info.param.tempo;
    return "Tempo" + (tempo < 0 ? "Minus" + std::to_string(-tempo) : std::to_string(tempo)) + "Held" +
           std::to_string(info.param.durationMs) + "ms";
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
        JudgeCase{32767, 4000000, 8, 0}, JudgeCase{32767, 4294967295u, 0, 0}),
    CaseName);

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

// A value on a row's threshold takes that row, one past it the next; past the last,
// no row. No row has a lower bound.
TEST(VerdictFor, TakesTheFirstRowWhoseThresholdReachesTheValue) {
    const struct {
        const char* name;
        std::optional<std::int32_t> value;
        Verdict verdict;
    } cases[] = {
        {"far below every threshold", -32768000, 0},
        {"zero", 0, 0},
        {"on 7, four bars", 7, 0},
        {"past 7", 8, 1},
        {"on 15, three bars", 15, 1},
        {"past 15", 16, 2},
        {"on 30, two bars", 30, 2},
        {"past 30", 31, 3},
        {"on 60, whole", 60, 3},
        {"past 60", 61, 4},
        {"on 90, dotted whole", 90, 4},
        {"past 90", 91, 5},
        {"on 120, half", 120, 5},
        {"past 120", 121, 6},
        {"on 180, dotted half", 180, 6},
        {"past 180", 181, 7},
        {"on 240, quarter", 240, 7},
        {"past 240", 241, 8},
        {"on 360, dotted quarter", 360, 8},
        {"past 360", 361, 9},
        {"on 480, eighth", 480, 9},
        {"past 480", 481, 10},
        {"on 720, dotted eighth", 720, 10},
        {"past 720", 721, 11},
        {"on 960, sixteenth", 960, 11},
        {"past 960", 961, 12},
        {"on 1440, dotted sixteenth", 1440, 12},
        {"past 1440", 1441, 13},
        {"on 1920, thirty-second", 1920, 13},
        {"past 1920, the last", 1921, CannotJudge},
        {"far past the last", 14400000, CannotJudge},
        {"no value", std::nullopt, CannotJudge},
    };
    for (const auto& c : cases) EXPECT_EQ(VerdictFor(c.value), c.verdict) << c.name;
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
    const struct {
        const char* name;
        std::int64_t value;
        std::string text;
    } cases[] = {
        {"positive", 120, " 120"},
        {"zero", 0, " 0"},
        {"negative", -5, "-5"},
        {"past 16 bits, no grouping", 40000, " 40000"},
        {"the most negative", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.name;
}

TEST(RoundHalfEven, HalvesGoToEvenNeighbour) {
    const struct {
        const char* name;
        double in, out;
    } cases[] = {
        {"half down to even", 2.5, 2},
        {"half up to even", 3.5, 4},
        {"negative half up to even", -2.5, -2},
        {"negative half down to even", -3.5, -4},
        {"half down to zero", 0.5, 0},
        {"negative half up to zero", -0.5, -0},
        {"half of an odd up", 1.5, 2},
        {"a tempo's half down", 90.5, 90},
        {"a tempo's half up", 91.5, 92},
        {"just under a half", 2.4999, 2},
        {"just over a half", 2.5001, 3},
        {"just past a negative half", -2.5001, -3},
        {"too large to have a fraction", 1e300, 1e300},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.name << ": " << c.in;
    EXPECT_TRUE(std::isinf(RoundHalfEven(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(RoundHalfEven(std::numeric_limits<double>::quiet_NaN())));
}

// The verdict in words: two lines for a row, the tempo as NumberText and the row's
// name in the second; one line when no row fits.
TEST(ResultText, IsTheVerdictInWordsWithTheTempoAsNumberText) {
    const std::string firstLine = "クリックされた長さはテンポ\r\n";
    const struct {
        const char* name;
        Tempo tempo;
        Verdict verdict;
        std::string text;
    } cases[] = {
        {"row 0", 120, 0, firstLine + " 120でだいたい４小節全音符の長さです。"},
        {"row 1", 120, 1, firstLine + " 120でだいたい３小節全音符の長さです。"},
        {"row 2", 120, 2, firstLine + " 120でだいたい２小節全音符の長さです。"},
        {"row 3", 120, 3, firstLine + " 120でだいたい全音符の長さです。"},
        {"row 4", 120, 4, firstLine + " 120でだいたい付点全音符の長さです。"},
        {"row 5", 120, 5, firstLine + " 120でだいたい２分音符の長さです。"},
        {"row 6", 120, 6, firstLine + " 120でだいたい付点２分音符の長さです。"},
        {"row 7", 120, 7, firstLine + " 120でだいたい４分音符の長さです。"},
        {"row 8", 120, 8, firstLine + " 120でだいたい付点４分音符の長さです。"},
        {"row 9", 120, 9, firstLine + " 120でだいたい８分音符の長さです。"},
        {"row 10", 120, 10, firstLine + " 120でだいたい付点８分音符の長さです。"},
        {"row 11", 120, 11, firstLine + " 120でだいたい１６分音符の長さです。"},
        {"row 12", 120, 12, firstLine + " 120でだいたい付点１６分音符の長さです。"},
        {"row 13", 120, 13, firstLine + " 120でだいたい３２分音符の長さです。"},
        {"tempo 0: a blank before it", 0, 0, firstLine + " 0でだいたい４小節全音符の長さです。"},
        {"negative tempo: its minus sign, no blank", -5, 0, firstLine + "-5でだいたい４小節全音符の長さです。"},
        {"cannot judge: one line", 120, CannotJudge, "判定不能です。テンポの変更もしくは、ボタンを押す長さを変えてください"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResultText(c.tempo, c.verdict), c.text) << c.name;
}

TEST(ValueLabelText, IsNumberTextOfThePressValueForEveryVerdict) {
    const struct {
        const char* name;
        PressValue pressValue;
        std::string text;
    } cases[] = {
        {"a quarter note at tempo 120", 240, " 240"},
        {"too short to judge", 1935, " 1935"},
        {"a negative tempo's", -240, "-240"},
        {"tempo 0's", 0, " 0"},
        {"no value, for a hold of 0 ms", std::nullopt, "測定不能"},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueLabelText(c.pressValue), c.text) << c.name;
}

// At tempo 120 the verdict rests on the press value itself, for every length of hold.
TEST(JudgeNoteLength, AtTempo120TheJudgedValueIsThePressValue) {
    for (PressDuration duration = 1; duration <= 200000; ++duration) {
        const Judgement judgement = JudgeNoteLength(120, duration);
        ASSERT_EQ(judgement.judgedValue, judgement.pressValue) << duration;
    }
}

// Tempi across the whole 16-bit range against the durations that sit on an edge,
// shortest first: the judgement is defined (the sanitizer build turns any undefined
// step into a failure), a longer hold never gives a larger value or a shorter note,
// and the value label shows the press value. Every tempo near the ends of the range
// and near 0, where the values are largest or change sign; a stride between.
TEST(JudgeNoteLength, TempiAcrossTheRangeAgainstEdgeDurationsAreDefinedAndConsistent) {
    const PressDuration durations[] = {1,    2,    3,    7,     62,    63,          125,         250,
                                       500,  999,  1000, 1001,  2000,  4000,        8000,        60000,
                                       65535, 65536, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
    // No row as the row after the last, so that verdicts compare as rows do.
    const auto rowOf = [](const Verdict& verdict) { return verdict.value_or(NoteValueTable.size()); };
    // The number the value label shows, read back; empty when it is not a number's text.
    const auto shown = [](const std::string& text) -> std::optional<std::int64_t> {
        if (text.size() < 2 || (text[0] != ' ' && text[0] != '-')) return std::nullopt;
        std::uint64_t digits = 0;
        const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), digits);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return text[0] == '-' ? -static_cast<std::int64_t>(digits) : static_cast<std::int64_t>(digits);
    };
    constexpr int lowest = std::numeric_limits<Tempo>::min();
    constexpr int highest = std::numeric_limits<Tempo>::max();
    const auto nearAnEdge = [](int tempo) {
        return tempo < lowest + 256 || std::abs(tempo) < 256 || tempo > highest - 256;
    };
    for (int t = lowest; t <= highest; t += nearAnEdge(t) ? 1 : 97) {
        const auto tempo = static_cast<Tempo>(t);
        const Judgement none = JudgeNoteLength(tempo, 0);
        ASSERT_TRUE(!none.pressValue && !none.judgedValue && none.verdict == CannotJudge) << tempo;

        std::optional<Judgement> shorter;
        for (const PressDuration duration : durations) {
            const Judgement judgement = JudgeNoteLength(tempo, duration);
            ASSERT_TRUE(judgement.pressValue.has_value()) << tempo << " " << duration;
            ASSERT_EQ(judgement.judgedValue.has_value(), tempo > 0) << tempo << " " << duration;
            const std::int32_t value = *judgement.pressValue;
            ASSERT_EQ(shown(ValueLabelText(judgement.pressValue)), value) << tempo << " " << duration;
            // The press value has the tempo's sign, or is 0.
            ASSERT_TRUE(tempo > 0 ? value >= 0 : tempo < 0 ? value <= 0 : value == 0) << tempo << " " << duration;
            if (duration == 1000) {
                ASSERT_EQ(value, tempo) << "a second held shows the tempo itself";
            }
            if (tempo <= 0) {
                ASSERT_EQ(judgement.verdict, 0u) << tempo << " " << duration;
            } else if (shorter) {
                ASSERT_LE(*judgement.judgedValue, *shorter->judgedValue) << tempo << " " << duration;
                ASSERT_LE(rowOf(judgement.verdict), rowOf(shorter->verdict)) << tempo << " " << duration;
            }
            if (shorter) {
                ASSERT_LE(std::abs(value), std::abs(*shorter->pressValue)) << tempo << " " << duration;
            }
            shorter = judgement;
        }
        ASSERT_EQ(shorter->verdict, 0u) << tempo << ": the longest hold is four bars or more";
    }
}

}  // namespace
}  // namespace varnolet
