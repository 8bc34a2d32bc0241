#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>

#include "clock/tick_count_source.h"

namespace varnolet {
namespace {

// Windows' counter must count milliseconds, to within its own 10-16 ms steps: at least
// the time slept between its two readings, at most the steady clock's time around them,
// however long the machine keeps the test waiting.
TEST(TickCountSource, CountsMillisecondsAsTheSteadyClockDoes) {
    TickCountSource ticks;
    const auto steadyBefore = std::chrono::steady_clock::now();
    const std::uint32_t before = ticks.Now();
    ::Sleep(300);
    const std::uint32_t after = ticks.Now();
    const auto steadyAfter = std::chrono::steady_clock::now();

    const auto steadyMs = std::chrono::duration_cast<std::chrono::milliseconds>(steadyAfter - steadyBefore).count();
    const auto counted = static_cast<long long>(static_cast<std::uint32_t>(after - before));
    constexpr long long Step = 20;
    EXPECT_GE(counted, 300 - Step);
    EXPECT_LE(counted, steadyMs + Step);
}

}  // namespace
}  // namespace varnolet
