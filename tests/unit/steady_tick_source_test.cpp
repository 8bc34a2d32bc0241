#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "clock/steady_tick_source.h"

namespace varnolet {
namespace {

using std::chrono::milliseconds;

// The clock itself never gets near 2^32 ms in a test run, so its readings are
// taken at chosen times instead.
TEST(SteadyTickSource, WrapsAtTwoToThe32AndKeepsDifferencesTrue) {
    constexpr std::int64_t wrap = std::int64_t{1} << 32;
    EXPECT_EQ(SteadyTickSource::TickAt(milliseconds(wrap - 1)), 0xffffffffu);
    EXPECT_EQ(SteadyTickSource::TickAt(milliseconds(wrap)), 0u);
    EXPECT_EQ(SteadyTickSource::TickAt(milliseconds(3 * wrap + 7)), 7u);
    EXPECT_EQ(SteadyTickSource::TickAt(std::chrono::microseconds(1999)), 1u);

    const std::uint32_t before = SteadyTickSource::TickAt(milliseconds(wrap - 256));
    const std::uint32_t after = SteadyTickSource::TickAt(milliseconds(wrap + 244));
    EXPECT_EQ(static_cast<std::uint32_t>(after - before), 500u);
}

}  // namespace
}  // namespace varnolet
