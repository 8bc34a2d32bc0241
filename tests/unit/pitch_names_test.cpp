/*
 * Checks that list positions 0 to 23 map to keys 60 to 83, and that any other position tried gives
 * no key.
 */
#include <gtest/gtest.h>

#include <optional>

#include "pitch/pitch_names.h"

namespace varnolet {
namespace {

TEST(KeyForPosition, IsSixtyPlusPositionInsideTheList) {
    const struct {
        const char* name;
        std::optional<int> position;
        std::optional<KeyNumber> key;
    } cases[] = {
        {"first entry", 0, 60},
        {"tenth entry", 9, 69},
        {"last entry", 23, 83},
        {"nothing selected", std::nullopt, std::nullopt},
        {"before the list", -1, std::nullopt},
        {"past the list", 24, std::nullopt},
    };
    // An empty optional equals only another empty one, so clamping 24 to key 83 would fail.
    for (const auto& c : cases) EXPECT_EQ(KeyForPosition(c.position), c.key) << c.name;
}

}  // namespace
}  // namespace varnolet
