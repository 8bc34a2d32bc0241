#pragma once

#include <optional>
#include <string_view>

#include "judgement/judge_note_length.h"

namespace varnolet {

// The leading number of a text the user typed, as its decimal digits: leading
// blanks skipped, an optional sign, digits, an optional point and fraction;
// anything after it is ignored ("150bpm" reads 150). A text with no digits there
// reads as zero.
struct DecimalNumber {
    bool negative = false;
    std::string_view whole;     // the digits before the point, possibly empty
    std::string_view fraction;  // the digits after it, possibly empty
};

DecimalNumber LeadingNumber(std::string_view text);

// The tempo a text stands for, rounded halves to even; empty when the rounded value
// does not fit a Tempo. The digits are rounded as written, so a long fraction is
// never blurred by a binary approximation on the way.
std::optional<Tempo> TempoFromText(std::string_view text);

}  // namespace varnolet
