#include <gtest/gtest.h>

#include "pitch/pitch_names.h"

namespace varnolet {
namespace {

TEST(PitchNames, BothNamingsNameTheSameTwentyFourKeys) {
    EXPECT_EQ(EnglishNames.front(), "C3");
    EXPECT_EQ(EnglishNames[12], "C4");
    EXPECT_EQ(EnglishNames.back(), "B4");
    EXPECT_EQ(SolfegeNames.front(), "ド3");
    EXPECT_EQ(SolfegeNames[5], "ファ3");
    EXPECT_EQ(SolfegeNames[12], "ド4");
    EXPECT_EQ(SolfegeNames.back(), "シ4");
    EXPECT_EQ(&NamesOf(PitchNaming::English), &EnglishNames);
    EXPECT_EQ(&NamesOf(PitchNaming::Solfege), &SolfegeNames);
    // Sharps sit on the same positions in both sets.
    for (int position = 0; position < PitchCount; ++position) {
        const bool englishSharp = EnglishNames[position].back() == '#';
        const bool solfegeSharp = SolfegeNames[position].back() == '#';
        EXPECT_EQ(englishSharp, solfegeSharp) << position;
    }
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
