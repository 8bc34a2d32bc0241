#include <windows.h>

#include "clock/performance_counter_source.h"

namespace varnolet {

// Both calls always succeed on Windows XP and later.
PerformanceCounterSource::PerformanceCounterSource() {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    frequency_ = frequency.QuadPart;
}

std::uint32_t PerformanceCounterSource::Now() {
    LARGE_INTEGER count;
    ::QueryPerformanceCounter(&count);
    return MillisecondsOfCount(count.QuadPart, frequency_);
}

}  // namespace varnolet
