#include "judgement/judge_note_length.h"

#include "judgement/note_value_table.h"
#include "judgement/number_text.h"
#include "judgement/rounding.h"

namespace varnolet {

Judgement JudgeNoteLength(Tempo tempo, PressDuration duration) {
    if (duration == 0) return {std::nullopt, CannotJudge};
    const double secondsHeld = static_cast<double>(duration) / 1000.0;
    const double quotient = static_cast<double>(tempo) / secondsHeld;
    // |quotient| <= 32768 / 0.001, well inside int32: the conversion is defined.
    const PressValue pressValue = static_cast<std::int32_t>(RoundHalfEven(quotient));
    return {pressValue, VerdictFor(pressValue)};
}

Verdict VerdictFor(const PressValue& pressValue) {
    if (!pressValue) return CannotJudge;
    for (std::size_t row = 0; row < NoteValueTable.size(); ++row) {
        if (NoteValueTable[row].threshold >= *pressValue) return row;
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
