/*
 * Checks how a counter reading and its frequency become 32-bit milliseconds, using fixed counts so
 * that no real clock or waiting is involved. The table pins single readings: rounding down, odd
 * frequencies, the wrap to 0 and the largest count. The last test takes two readings on either
 * side of the wrap and shows that their unsigned difference is still the time between them.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "clock/performance_counter_source.h"

namespace varnolet {
namespace {

constexpr std::int64_t TenMegahertz = 10'000'000;  // Windows 10 and later, and wine
// Dividing by a whole 3579 ticks per millisecond would drift: 7,162,669 ticks would give 2001 ms,
// where the table expects 2000.
constexpr std::int64_t AcpiTimer = 3'579'545;      // older machines: not a multiple of 1000

struct CountCase {
    const char* name;
    std::int64_t count;
    std::int64_t frequency;
    std::uint32_t milliseconds;
};

TEST(PerformanceCounterSource, CountsWholeMillisecondsWrappingAt2To32) {
    constexpr std::int64_t wrapSeconds = (std::int64_t{1} << 32) / 1000;  // 4294967 s, 296 ms short of 2^32 ms
    const CountCase cases[] = {
        {"the start", 0, TenMegahertz, 0},
        {"a tick short of 1 ms, rounded down", 9'999, TenMegahertz, 0},
        {"1 ms", 10'000, TenMegahertz, 1},
        {"a tick short of a second: no step back at the second", TenMegahertz - 1, TenMegahertz, 999},
        {"a second", TenMegahertz, TenMegahertz, 1000},
        {"a counter not a multiple of 1000 Hz, past 2001 ms", AcpiTimer * 2 + 3'580, AcpiTimer, 2001},
        {"a counter not a multiple of 1000 Hz, short of 2001 ms", AcpiTimer * 2 + 3'579, AcpiTimer, 2000},
        // 2^32 ms after the counter started, the milliseconds start again at 0.
        {"the last millisecond before the wrap", wrapSeconds * TenMegahertz + 2'950'000, TenMegahertz, 0xffff'ffffu},
        {"the wrap", wrapSeconds * TenMegahertz + 2'960'000, TenMegahertz, 0},
        // The count times 1000 would not fit in 64 bits.
        {"decades of uptime at 10 MHz", INT64_MAX, TenMegahertz, static_cast<std::uint32_t>(922'337'203'685'477ULL)},
    };
    for (const CountCase& c : cases) {
        EXPECT_EQ(PerformanceCounterSource::MillisecondsOfCount(c.count, c.frequency), c.milliseconds)
            << c.name << ": count " << c.count << " at " << c.frequency << " Hz";
    }
}

TEST(PerformanceCounterSource, AHoldAcrossTheWrapMeasuresItsTrueLength) {
    constexpr std::int64_t wrapTicks = (std::int64_t{1} << 32) * 10'000;  // 2^32 ms at 10 MHz
    const std::uint32_t press = PerformanceCounterSource::MillisecondsOfCount(wrapTicks - 1'000'000, TenMegahertz);
    const std::uint32_t release = PerformanceCounterSource::MillisecondsOfCount(wrapTicks + 4'000'000, TenMegahertz);
    // The press reads 4294967196, 100 ms short of the wrap, and the release 400, so the two really
    // lie on either side of it.
    EXPECT_GT(press, release);
    // Unsigned subtraction is modulo 2^32: 400 - 4294967196 gives 500.
    EXPECT_EQ(static_cast<std::uint32_t>(release - press), 500u);
}

}  // namespace
}  // namespace varnolet
