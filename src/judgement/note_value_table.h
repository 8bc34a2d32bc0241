#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnolet {

struct NoteValueRow {
    std::int16_t threshold;  // the largest press value this row takes
    std::string_view name;
};

// Walked top to bottom: the first row whose threshold reaches the press value wins.
// Dotted values follow their plain value, so the rows are not sorted by length.
inline constexpr std::array<NoteValueRow, 14> NoteValueTable{{
    {7, "４小節全音符"},
    {15, "３小節全音符"},
    {30, "２小節全音符"},
    {60, "全音符"},
    {90, "付点全音符"},
    {120, "２分音符"},
    {180, "付点２分音符"},
    {240, "４分音符"},
    {360, "付点４分音符"},
    {480, "８分音符"},
    {720, "付点８分音符"},
    {960, "１６分音符"},
    {1440, "付点１６分音符"},
    {1920, "３２分音符"},
}};

}  // namespace varnolet
