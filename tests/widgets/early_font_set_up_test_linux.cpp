#include <gtest/gtest.h>

#include <optional>

#include "desktop/early_font_set_up.h"
#include "no_new_threads.h"

namespace varnolet {
namespace {

// Too little memory for the worker's stack: the program starts without the early
// read (Qt reads the font configuration itself when it first needs it), not with an
// exception nobody catches.
TEST(EarlyFontSetUp, WithoutAThreadTheProgramStartsWithoutIt) {
    std::optional<testing_support::NoNewThreads> noThreads(std::in_place);
    std::optional<EarlyFontSetUp> fonts;
    EXPECT_NO_THROW(fonts.emplace());
    noThreads.reset();
    fonts.reset();  // nothing to wait for
    // With threads to be had again, the early read runs and is waited for.
    EXPECT_NO_THROW(fonts.emplace());
    fonts.reset();
}

}  // namespace
}  // namespace varnolet
