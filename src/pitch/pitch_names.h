#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace varnolet {

using KeyNumber = std::uint8_t;  // MIDI key

inline constexpr int PitchCount = 24;      // two octaves of semitones
inline constexpr KeyNumber LowestKey = 60;  // named "C3" here

using PitchNames = std::array<std::string_view, PitchCount>;

inline constexpr PitchNames EnglishNames{
    "C3", "C3#", "D3", "D3#", "E3", "F3", "F3#", "G3", "G3#", "A3", "A3#", "B3",
    "C4", "C4#", "D4", "D4#", "E4", "F4", "F4#", "G4", "G4#", "A4", "A4#", "B4",
};

inline constexpr PitchNames SolfegeNames{
    "ド3", "ド3#", "レ3", "レ3#", "ミ3", "ファ3", "ファ3#", "ソ3", "ソ3#", "ラ3", "ラ3#", "シ3",
    "ド4", "ド4#", "レ4", "レ4#", "ミ4", "ファ4", "ファ4#", "ソ4", "ソ4#", "ラ4", "ラ4#", "シ4",
};

enum class PitchNaming { English, Solfege };

constexpr const PitchNames& NamesOf(PitchNaming naming) {
    return naming == PitchNaming::English ? EnglishNames : SolfegeNames;
}

// The key a list position sounds, whatever the naming; empty for no selection or a
// position outside the list.
constexpr std::optional<KeyNumber> KeyForPosition(std::optional<int> position) {
    if (!position || *position < 0 || *position >= PitchCount) return std::nullopt;
    return static_cast<KeyNumber>(LowestKey + *position);
}

}  // namespace varnolet
