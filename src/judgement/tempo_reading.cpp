#include "judgement/tempo_reading.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "judgement/rounding.h"

namespace varnolet {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double LeadingNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;

    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }

    const std::size_t start = at;
    std::size_t digits = 0;
    while (at < text.size() && IsDigit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && IsDigit(text[at])) ++at, ++digits;
    }
    if (digits == 0) return 0.0;

    // from_chars is locale-independent, so the point is always '.'.
    double magnitude = 0.0;
    const auto [end, error] =
        std::from_chars(text.data() + start, text.data() + at, magnitude, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Too large when the whole part has a significant digit; otherwise a
        // fraction too small to matter.
        const std::string_view number = text.substr(start, at - start);
        const std::string_view wholePart = number.substr(0, number.find('.'));
        const bool large = wholePart.find_first_of("123456789") != std::string_view::npos;
        magnitude = large ? std::numeric_limits<double>::infinity() : 0.0;
    }
    (void)end;
    return negative ? -magnitude : magnitude;
}

std::optional<Tempo> TempoFromText(std::string_view text) {
    const double rounded = RoundHalfEven(LeadingNumber(text));
    if (!(rounded >= std::numeric_limits<Tempo>::min() && rounded <= std::numeric_limits<Tempo>::max())) {
        return std::nullopt;
    }
    return static_cast<Tempo>(rounded);
}

}  // namespace varnolet
