#include "judgement/tempo_reading.h"

#include <algorithm>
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
//
// Every Unicode space reads as a blank: a text copied from a web page often begins with a
// no-break space, and one from a word processor with a thin or figure space. So do the
// invisible characters that copying carries along in front of a number: the byte order
// mark and the three directional marks (left-to-right, right-to-left, Arabic letter
// mark). The embedding, override and isolate controls are left unread: they open a span
// that something must close, and are not what a pasted number starts with by accident.
constexpr TypedForm TypedForms[] = {
    {"０", '0'}, {"１", '1'}, {"２", '2'}, {"３", '3'}, {"４", '4'},
    {"５", '5'}, {"６", '6'}, {"７", '7'}, {"８", '8'}, {"９", '9'},
    {"＋", '+'}, {"－", '-'}, {"．", '.'}, {"−", '-'},
    {"\u3000", ' '},  // ideographic space
    {"\u00A0", ' '},  // no-break space
    {"\u1680", ' '},  // ogham space mark
    {"\u2000", ' '}, {"\u2001", ' '}, {"\u2002", ' '}, {"\u2003", ' '},  // en and em quads, spaces
    {"\u2004", ' '}, {"\u2005", ' '}, {"\u2006", ' '},  // three-, four-, six-per-em spaces
    {"\u2007", ' '}, {"\u2008", ' '}, {"\u2009", ' '}, {"\u200A", ' '},  // figure, punctuation, thin, hair
    {"\u202F", ' '},  // narrow no-break space
    {"\u205F", ' '},  // medium mathematical space
    {"\uFEFF", ' '},  // byte order mark (zero-width no-break space)
    {"\u200E", ' '},  // left-to-right mark
    {"\u200F", ' '},  // right-to-left mark
    {"\u061C", ' '},  // Arabic letter mark
};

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
