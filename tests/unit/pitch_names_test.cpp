#include <gtest/gtest.h>

#include "pitch/pitch_names.h"

namespace varnolet {
namespace {

TEST(PitchNames, EachNamingIsItsOwnSet) {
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
