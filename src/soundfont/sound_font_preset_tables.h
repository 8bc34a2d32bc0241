#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnolet {

// The notes a preset is ever played with: every key and velocity from first to last.
struct NotesPlayed {
    std::uint8_t lowestKey = 0, highestKey = 127;
    std::uint8_t lowestVelocity = 0, highestVelocity = 127;
};

// A soundfont's preset tables (the body of its "pdta" list: phdr, pbag, pmod, pgen,
// inst, ibag, imod, igen, shdr) cut down to one preset, the zones of it that can sound
// one of the notes played, and the instruments those play with their own such zones.
// Global zones stay. Of the sample headers, those the kept zones play (and the other
// half of each stereo pair) stay, numbered anew; the samples keep their places in the
// file, and a synthesizer loading samples as its presets need them reads only these.
//
// A synthesizer builds every zone of every instrument when it loads a font, a few KiB
// each: a General MIDI font has thousands. Cut down to the piano's keys, the font loads
// in a fraction of the time and memory, and those keys sound exactly as before.
//
// Of two presets with that bank and program, the later is kept: the one FluidSynth
// plays. Returns the whole new list chunk ("LIST", its size, "pdta", the nine chunks),
// never more than 12 bytes longer than pdtaBody; or nothing when the tables are
// malformed, hold no such preset, name a sample past the last, or share zones between
// the instruments kept (each kept zone is copied once). Then the font is best read as
// it is.
std::optional<std::vector<std::uint8_t>> PresetTablesWithOnly(std::span<const std::uint8_t> pdtaBody,
                                                              std::uint16_t bank, std::uint16_t program,
                                                              const NotesPlayed& notes = {});

// The tables' records are found by 16-bit indices: no table holds more records than
// that, and no body of well-formed tables is longer than this.
inline constexpr std::size_t MostPresetTableRecords = 65536;
inline constexpr std::size_t LongestPresetTables =
    9 * 8 + MostPresetTableRecords * (38 + 4 + 10 + 4 + 22 + 4 + 10 + 4 + 46);

}  // namespace varnolet
