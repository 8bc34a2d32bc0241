#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "judgement/judge_note_length.h"

namespace varnolet {

// The leading number of a text the user typed, as its decimal digits: leading
// blanks skipped, an optional sign, digits, an optional point and fraction;
// anything after it is ignored ("150bpm" reads 150). A text with no digits there
// reads as zero. What a Japanese input method types in full-width mode reads as its
// ASCII form: the full-width digits, sign and point, the minus sign U+2212, and the
// ideographic space as a leading blank.
struct DecimalNumber {
    bool negative = false;
    std::string whole;     // the digits before the point, in ASCII, possibly empty
    std::string fraction;  // the digits after it, in ASCII, possibly empty
};

DecimalNumber LeadingNumber(std::string_view text);

// The tempo a text stands for, rounded halves to even; empty when the rounded value
// does not fit a Tempo. The digits are rounded as written, so a long fraction is
// never blurred by a binary approximation on the way.
std::optional<Tempo> TempoFromText(std::string_view text);

}  // namespace varnolet
