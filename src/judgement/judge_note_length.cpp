#include "judgement/judge_note_length.h"

#include "judgement/note_value_table.h"
#include "judgement/number_text.h"
#include "judgement/rounding.h"

namespace varnolet {

namespace {

// |quotient| <= 32768 / 0.001, well inside int32: the conversion is defined.
std::int32_t Rounded(double quotient) { return static_cast<std::int32_t>(RoundHalfEven(quotient)); }

}  // namespace

Judgement JudgeNoteLength(Tempo tempo, PressDuration duration) {
    if (duration == 0) return {std::nullopt, std::nullopt, CannotJudge};
    const double secondsHeld = static_cast<double>(duration) / 1000.0;
    const PressValue pressValue = Rounded(static_cast<double>(tempo) / secondsHeld);
    if (tempo <= 0) return {pressValue, std::nullopt, VerdictFor(pressValue)};
    // The same beats at tempo 120 last tempo / 120 times as long: 120 over that is
    // (14400 / tempo) / seconds. 14400 / 120 is exactly 120.0, so at tempo 120 this is
    // the press value's own division, bit for bit.
    const JudgedValue judgedValue = Rounded(14400.0 / static_cast<double>(tempo) / secondsHeld);
    return {pressValue, judgedValue, VerdictFor(judgedValue)};
}

Verdict VerdictFor(const std::optional<std::int32_t>& value) {
    if (!value) return CannotJudge;
    for (std::size_t row = 0; row < NoteValueTable.size(); ++row) {
        if (NoteValueTable[row].threshold >= *value) return row;
    }
    return CannotJudge;
}

std::string ValueLabelText(const PressValue& pressValue) {
    return pressValue ? NumberText(*pressValue) : std::string(NotMeasuredText);
}

std::string ResultText(Tempo tempo, const Verdict& verdict) {
    if (!verdict || *verdict >= NoteValueTable.size()) {
        return "判定不能です。テンポの変更もしくは、ボタンを押す長さを変えてください";
    }
    std::string text = "クリックされた長さはテンポ\r\n";
    text += NumberText(tempo);
    text += "で";
    text += "だいたい";
    text += NoteValueTable[*verdict].name;
    text += "の長さです。";
    return text;
}

}  // namespace varnolet
