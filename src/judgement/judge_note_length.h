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

struct Judgement {
    PressValue pressValue;
    Verdict verdict;
};

Judgement JudgeNoteLength(Tempo tempo, PressDuration duration);

// Verdict for a press value: the first row whose threshold reaches it.
Verdict VerdictFor(const PressValue& pressValue);

// Text of the value label: NumberText of the press value, or a plain word when
// there is no value to show.
std::string ValueLabelText(const PressValue& pressValue);

// Text for the output area: two lines joined by CR LF for a row, one line for
// CannotJudge. The caller prints it followed by a line end.
std::string ResultText(Tempo tempo, const Verdict& verdict);

inline constexpr std::string_view NotMeasuredText = "測定不能";

}  // namespace varnolet
