#pragma once

#include <optional>
#include <string_view>

#include "judgement/judge_note_length.h"

namespace varnolet {

// The leading number of a text the user typed: leading blanks skipped, an optional
// sign, digits, an optional point and fraction; anything after it is ignored
// ("150bpm" reads 150). A text with no digits there reads 0. Numbers too large for
// a double read as infinity of their sign.
double LeadingNumber(std::string_view text);

// The tempo a text stands for, rounded halves to even; empty when the rounded value
// does not fit a Tempo.
std::optional<Tempo> TempoFromText(std::string_view text);

}  // namespace varnolet
