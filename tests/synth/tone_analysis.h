#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace varnolet::testing_support {

// The strongest frequency between low and high, scanned in steps of step: a Goertzel
// filter at each frequency over the Hann-windowed signal.
inline double StrongestFrequency(std::span<const float> signal, double sampleRate, double low, double high,
                                 double step) {
    std::vector<double> windowed(signal.size());
    const double n = static_cast<double>(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        windowed[i] = signal[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n));
    }
    double best = low;
    double bestPower = -1.0;
    for (double frequency = low; frequency <= high; frequency += step) {
        const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / sampleRate);
        double previous = 0.0;
        double beforePrevious = 0.0;
        for (double sample : windowed) {
            const double current = sample + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = current;
        }
        const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
        if (power > bestPower) {
            bestPower = power;
            best = frequency;
        }
    }
    return best;
}

inline double Rms(std::span<const float> signal) {
    double sum = 0.0;
    for (float sample : signal) sum += static_cast<double>(sample) * sample;
    return signal.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(signal.size()));
}

inline float Peak(std::span<const float> signal) {
    float peak = 0.0F;
    for (float sample : signal) peak = std::max(peak, std::abs(sample));
    return peak;
}

// A run of exact zeros inside a tone is a dropout: the server had nothing to play. A
// sounding note never holds the same sample, let alone zero, for this long.
inline constexpr std::size_t DropoutRun = 3;

// The first stretch of length samples at or after from with no dropout; empty if none.
inline std::span<const float> FirstStretchWithoutDropouts(std::span<const float> signal, std::size_t from,
                                                          std::size_t length) {
    std::size_t start = from;
    std::size_t zeros = 0;
    for (std::size_t i = from; i < signal.size(); ++i) {
        zeros = signal[i] == 0.0F ? zeros + 1 : 0;
        if (zeros >= DropoutRun) start = i + 1;
        if (i + 1 - start >= length) return signal.subspan(start, length);
    }
    return {};
}

// Runs of exact zeros between from and to.
inline std::size_t Dropouts(std::span<const float> signal, std::size_t from, std::size_t to) {
    std::size_t runs = 0;
    std::size_t zeros = 0;
    for (std::size_t i = from; i < std::min(to, signal.size()); ++i) {
        zeros = signal[i] == 0.0F ? zeros + 1 : 0;
        if (zeros == DropoutRun) ++runs;
    }
    return runs;
}

}  // namespace varnolet::testing_support
