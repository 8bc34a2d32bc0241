#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnolet {

// A soundfont's preset tables (the body of its "pdta" list: phdr, pbag, pmod, pgen,
// inst, ibag, imod, igen, shdr) cut down to one preset and the instruments it plays.
// The sample headers stay as they are, so the samples keep their places in the file.
//
// A synthesizer builds every zone of every instrument when it loads a font, a few KiB
// each: a General MIDI font has thousands. Cut down to the piano, the font loads in a
// fraction of the time and memory, and the piano sounds exactly as before.
//
// Returns the whole new list chunk ("LIST", its size, "pdta", the nine chunks), or
// nothing when the tables are malformed or hold no such preset.
std::optional<std::vector<std::uint8_t>> PresetTablesWithOnly(std::span<const std::uint8_t> pdtaBody,
                                                              std::uint16_t bank, std::uint16_t program);

}  // namespace varnolet
