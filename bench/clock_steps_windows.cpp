// Prints how Windows' millisecond counters move: for each, the steps between the
// changes seen while reading it in a tight loop (400 changes, or 3 s), with their
// counts. A counter that "moves every millisecond" shows almost only 1 ms steps.
// bench/windows_clock.sh runs it under wine; on Windows, run it as it is.
#include <windows.h>
#include <mmsystem.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>

#include "clock/performance_counter_source.h"

namespace {

void PrintSteps(const char* name, const std::function<std::uint32_t()>& read) {
    std::map<std::uint32_t, int> steps;
    std::uint32_t last = read();
    int changes = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (changes < 400 && std::chrono::steady_clock::now() < giveUp) {
        const std::uint32_t now = read();
        if (now == last) continue;
        ++steps[now - last];
        last = now;
        ++changes;
    }
    std::printf("%-36s %3d changes:", name, changes);
    for (const auto& [step, count] : steps) std::printf(" %u ms x%d", step, count);
    std::printf("\n");
}

}  // namespace

int main() {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    std::printf("performance counter frequency: %lld Hz\n", frequency.QuadPart);

    varnolet::PerformanceCounterSource counter;
    PrintSteps("PerformanceCounterSource (program)", [&] { return counter.Now(); });
    PrintSteps("GetTickCount", [] { return static_cast<std::uint32_t>(::GetTickCount()); });
    PrintSteps("timeGetTime", [] { return static_cast<std::uint32_t>(::timeGetTime()); });
    ::timeBeginPeriod(1);
    PrintSteps("timeGetTime under timeBeginPeriod(1)", [] { return static_cast<std::uint32_t>(::timeGetTime()); });
    ::timeEndPeriod(1);
}
