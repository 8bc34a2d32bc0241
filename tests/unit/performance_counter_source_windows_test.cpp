#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <map>

#include "clock/performance_counter_source.h"

namespace varnolet {
namespace {

// Read in a tight loop, the counter's usual step is one millisecond; GetTickCount's
// would be the system tick, 15 or 16. Steps lost to the test being kept waiting are
// longer, so the most common step is what is checked, not the longest.
TEST(PerformanceCounterSource, MovesEveryMillisecond) {
    PerformanceCounterSource ticks;
    std::map<std::uint32_t, int> stepCounts;
    std::uint32_t last = ticks.Now();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int changes = 0; changes < 200 && std::chrono::steady_clock::now() < giveUp;) {
        const std::uint32_t now = ticks.Now();
        if (now == last) continue;
        ++stepCounts[now - last];
        last = now;
        ++changes;
    }
    ASSERT_FALSE(stepCounts.empty());
    auto mostCommon = stepCounts.begin();
    for (auto step = stepCounts.begin(); step != stepCounts.end(); ++step) {
        if (step->second > mostCommon->second) mostCommon = step;
    }
    EXPECT_EQ(mostCommon->first, 1u);
}

// Milliseconds, not some other unit: about the time slept between two readings (Sleep
// may end up to a system tick early), at most the steady clock's time around them,
// however long the test is kept waiting.
TEST(PerformanceCounterSource, CountsMillisecondsAsTheSteadyClockDoes) {
    PerformanceCounterSource ticks;
    const auto steadyBefore = std::chrono::steady_clock::now();
    const std::uint32_t before = ticks.Now();
    ::Sleep(300);
    const std::uint32_t after = ticks.Now();
    const auto steadyAfter = std::chrono::steady_clock::now();

    const auto steadyMs = std::chrono::duration_cast<std::chrono::milliseconds>(steadyAfter - steadyBefore).count();
    const auto counted = static_cast<long long>(static_cast<std::uint32_t>(after - before));
    EXPECT_GE(counted, 300 - 16);
    EXPECT_LE(counted, steadyMs + 1);
}

// The whole counter, not some low part of it: at 10 MHz its low 32 bits wrap every
// 7 min 9 s, and a clock built on them would jump back that often, judging a hold
// across the jump as 「４小節全音符」. The reading must be the milliseconds of the
// counter read around it. wine's counter runs from the machine's boot at 10 MHz, so
// past 2^32 ticks on any machine up more than 7 min 9 s; below that the low bits are
// the whole counter, and the comparison would prove nothing.
TEST(PerformanceCounterSource, NowIsTheWholeCounterInMilliseconds) {
    PerformanceCounterSource ticks;
    LARGE_INTEGER frequency, before, after;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&before);
    const std::uint32_t now = ticks.Now();
    ::QueryPerformanceCounter(&after);
    if (before.QuadPart < (std::int64_t{1} << 32)) {
        GTEST_SKIP() << "the counter is at " << before.QuadPart << " ticks, not yet past 2^32 (at "
                     << frequency.QuadPart << " Hz): the machine has not been up long enough";
    }
    const auto milliseconds = [&](std::int64_t count) {
        return static_cast<std::uint32_t>(count / frequency.QuadPart * 1000 +
                                          count % frequency.QuadPart * 1000 / frequency.QuadPart);
    };
    const std::uint32_t earliest = milliseconds(before.QuadPart);
    const std::uint32_t latest = milliseconds(after.QuadPart);
    EXPECT_LE(now - earliest, latest - earliest)
        << "Now() read " << now << " ms; the counter around it " << earliest << " to " << latest << " ms";
}

}  // namespace
}  // namespace varnolet
