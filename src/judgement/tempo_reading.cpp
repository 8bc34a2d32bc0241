#include "judgement/tempo_reading.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace varnolet {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Digits(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return text.substr(start, at - start);
}

enum class Fraction { None, BelowHalf, Half, AboveHalf };

Fraction CompareWithHalf(std::string_view fraction) {
    const std::size_t significant = fraction.find_last_not_of('0');
    if (significant == std::string_view::npos) return Fraction::None;
    if (fraction[0] != '5') return fraction[0] < '5' ? Fraction::BelowHalf : Fraction::AboveHalf;
    return significant == 0 ? Fraction::Half : Fraction::AboveHalf;
}

}  // namespace

DecimalNumber LeadingNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;

    DecimalNumber number;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        number.negative = text[at] == '-';
        ++at;
    }
    number.whole = Digits(text, at);
    if (at < text.size() && text[at] == '.') {
        ++at;
        number.fraction = Digits(text, at);
    }
    return number;
}

std::optional<Tempo> TempoFromText(std::string_view text) {
    const DecimalNumber number = LeadingNumber(text);

    std::string_view whole = number.whole;
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    // Seven digits are already far outside a Tempo; fewer fit an int32 exactly.
    if (whole.size() > 6) return std::nullopt;
    std::int32_t magnitude = 0;
    for (const char digit : whole) magnitude = magnitude * 10 + (digit - '0');

    switch (CompareWithHalf(number.fraction)) {
        case Fraction::None:
        case Fraction::BelowHalf:
            break;
        case Fraction::Half:
            magnitude += magnitude % 2;
            break;
        case Fraction::AboveHalf:
            ++magnitude;
            break;
    }

    const std::int32_t value = number.negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<Tempo>::min() || value > std::numeric_limits<Tempo>::max()) {
        return std::nullopt;
    }
    return static_cast<Tempo>(value);
}

}  // namespace varnolet
