#include <gtest/gtest.h>

#include "pitch/pitch_names.h"

namespace varnolet {
namespace {

TEST(PitchNames, BothNamingsNameTheTwentyFourKeysInOrder) {
    const PitchNames english{
        "C3", "C3#", "D3", "D3#", "E3", "F3", "F3#", "G3", "G3#", "A3", "A3#", "B3",
        "C4", "C4#", "D4", "D4#", "E4", "F4", "F4#", "G4", "G4#", "A4", "A4#", "B4",
    };
    const PitchNames solfege{
        "ド3", "ド3#", "レ3", "レ3#", "ミ3", "ファ3", "ファ3#", "ソ3", "ソ3#", "ラ3", "ラ3#", "シ3",
        "ド4", "ド4#", "レ4", "レ4#", "ミ4", "ファ4", "ファ4#", "ソ4", "ソ4#", "ラ4", "ラ4#", "シ4",
    };
    EXPECT_EQ(EnglishNames, english);
    EXPECT_EQ(SolfegeNames, solfege);
    EXPECT_EQ(&NamesOf(PitchNaming::English), &EnglishNames);
    EXPECT_EQ(&NamesOf(PitchNaming::Solfege), &SolfegeNames);
}

TEST(KeyForPosition, IsSixtyPlusPositionInsideTheList) {
    EXPECT_EQ(KeyForPosition(0), 60);
    EXPECT_EQ(KeyForPosition(9), 69);
    EXPECT_EQ(KeyForPosition(23), 83);
    EXPECT_EQ(KeyForPosition(std::nullopt), std::nullopt);
    EXPECT_EQ(KeyForPosition(-1), std::nullopt);
    EXPECT_EQ(KeyForPosition(24), std::nullopt);
}

}  // namespace
}  // namespace varnolet
