#pragma once

// What the two note players of the audio benchmarks share: their command line, the
// monotonic clock the Python side reads too, and the schedule of notes they play.
//
// Usage: PLAYER [--seconds S] [--notes INTERVAL_MS HOLD_MS] [--key KEY] [player's own options]
// A player prints "ready" once it plays, then "note-on T" for every note it starts, with
// T the CLOCK_MONOTONIC time in seconds (Python's time.monotonic()), and ends after S
// seconds or on SIGTERM or SIGINT.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

namespace varnolet::bench {

struct NoteSchedule {
    double seconds = 30.0;
    double intervalMs = 0.0;  // 0: no notes, the player stays idle
    double holdMs = 0.0;
    int key = 69;
};

inline std::atomic<bool> stopping{false};

inline double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Sleeps until the given CLOCK_MONOTONIC time, or less when asked to stop.
inline void SleepUntil(double when) {
    while (!stopping) {
        const double left = when - MonotonicSeconds();
        if (left <= 0) return;
        std::this_thread::sleep_for(std::chrono::duration<double>(left < 0.05 ? left : 0.05));
    }
}

// Reads the schedule's options at argv[i]; false when argv[i] is none of them.
inline bool ReadScheduleOption(int argc, char** argv, int& i, NoteSchedule& schedule) {
    const std::string option = argv[i];
    if (option == "--seconds" && i + 1 < argc) {
        schedule.seconds = std::atof(argv[++i]);
    } else if (option == "--notes" && i + 2 < argc) {
        schedule.intervalMs = std::atof(argv[++i]);
        schedule.holdMs = std::atof(argv[++i]);
    } else if (option == "--key" && i + 1 < argc) {
        schedule.key = std::atoi(argv[++i]);
    } else {
        return false;
    }
    return true;
}

// Plays the schedule: a note every interval from half a second on, held for the hold.
inline void PlaySchedule(const NoteSchedule& schedule, const std::function<void(int key, bool on)>& note) {
    std::signal(SIGTERM, [](int) { stopping = true; });
    std::signal(SIGINT, [](int) { stopping = true; });
    std::printf("ready\n");
    std::fflush(stdout);
    const double end = MonotonicSeconds() + schedule.seconds;
    if (schedule.intervalMs > 0) {
        double next = MonotonicSeconds() + 0.5;
        while (!stopping && next + schedule.holdMs / 1000.0 < end) {
            SleepUntil(next);
            if (stopping) break;
            const double at = MonotonicSeconds();
            note(schedule.key, true);
            std::printf("note-on %.6f\n", at);
            std::fflush(stdout);
            SleepUntil(at + schedule.holdMs / 1000.0);
            note(schedule.key, false);
            next += schedule.intervalMs / 1000.0;
        }
    }
    SleepUntil(end);
}

}  // namespace varnolet::bench
