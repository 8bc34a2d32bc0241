#include "judgement/tempo_reading.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace varnolet {
namespace {

struct TypedForm {
    std::string_view utf8;
    char ascii;
};

// The other forms of the characters a number is written with, as an input method in
// full-width mode or a word processor's minus sign gives them.
constexpr std::array<TypedForm, 15> TypedForms{{
    {"０", '0'}, {"１", '1'}, {"２", '2'}, {"３", '3'}, {"４", '4'},
    {"５", '5'}, {"６", '6'}, {"７", '7'}, {"８", '8'}, {"９", '9'},
    {"＋", '+'}, {"－", '-'}, {"．", '.'}, {"−", '-'}, {"　", ' '},
}};

struct Character {
    char ascii;
    std::size_t bytes;
};

// Any other character (or a lone byte of one) comes back as its first byte, which no
// rule of the reading takes; the end of the text as '\0', which none takes either.
Character FirstCharacter(std::string_view text) {
    if (text.empty()) return {'\0', 0};
    for (const TypedForm& form : TypedForms) {
        if (text.starts_with(form.utf8)) return {form.ascii, form.utf8.size()};
    }
    return {text.front(), 1};
}

// Reads the text one character at a time, each as its ASCII form.
class Reader {
public:
    explicit Reader(std::string_view text) : rest_(text) {}
    char Peek() const { return FirstCharacter(rest_).ascii; }
    void Next() { rest_.remove_prefix(FirstCharacter(rest_).bytes); }

private:
    std::string_view rest_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Digits(Reader& reader) {
    std::string digits;
    while (IsDigit(reader.Peek())) {
        digits += reader.Peek();
        reader.Next();
    }
    return digits;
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
    Reader reader(text);
    while (IsBlank(reader.Peek())) reader.Next();

    DecimalNumber number;
    if (reader.Peek() == '+' || reader.Peek() == '-') {
        number.negative = reader.Peek() == '-';
        reader.Next();
    }
    number.whole = Digits(reader);
    if (reader.Peek() == '.') {
        reader.Next();
        number.fraction = Digits(reader);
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
