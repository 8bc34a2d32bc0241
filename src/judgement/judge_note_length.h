#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace varnolet {

using Tempo = std::int16_t;            // beats per minute, any sign
using PressDuration = std::uint32_t;   // milliseconds held

// Tempo divided by the seconds held, rounded. Its magnitude never exceeds
// 32768 * 1000, so 32 bits hold every value truthfully. Empty when the press lasted
// 0 ms: no tempo can be measured against a zero length.
using PressValue = std::optional<std::int32_t>;

// A row of NoteValueTable, or CannotJudge.
using Verdict = std::optional<std::size_t>;
inline constexpr Verdict CannotJudge = std::nullopt;

// The value the verdict rests on: 240 divided by the beats held, rounded, so each
// plain note held for its length gives its own threshold at every tempo (a quarter
// note 240). At tempo 120 it is the press value itself; at other tempi the press
// value alone would name a quarter note at tempo 60 a whole note. Empty when the
// press lasted 0 ms or the tempo is not above 0: there are no beats to count.
using JudgedValue = std::optional<std::int32_t>;

struct Judgement {
    PressValue pressValue;
    JudgedValue judgedValue;
    Verdict verdict;
};

// The verdict follows the judged value; without one (a tempo of 0 or below) it
// follows the press value, which is then never above 0: the first row.
Judgement JudgeNoteLength(Tempo tempo, PressDuration duration);

// Verdict for a value: the first row whose threshold reaches it.
Verdict VerdictFor(const std::optional<std::int32_t>& value);

// Text of the value label: NumberText of the press value, or a plain word when
// there is no value to show.
std::string ValueLabelText(const PressValue& pressValue);

// Text for the output area: two lines joined by CR LF for a row, one line for
// CannotJudge. The caller prints it followed by a line end.
std::string ResultText(Tempo tempo, const Verdict& verdict);

inline constexpr std::string_view NotMeasuredText = "測定不能";

}  // namespace varnolet
