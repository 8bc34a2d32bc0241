#pragma once

#include <cstddef>
#include <vector>

#include "audio/audio_output.h"

namespace varnolet::testing_support {

inline constexpr float Held = 1.0F;   // what the source plays while its key is down
inline constexpr float Tail = 0.25F;  // and for a while after the key came up
inline constexpr std::size_t TailFrames = 2000;

// A one-key synthesizer whose level says what it is playing, for the outputs' tests.
class LevelSource final : public AudioSource {
public:
    void Press() { pending_.push_back(true); }
    void Release() { pending_.push_back(false); }

    TakenMessages TakeMessages(SoundMadeBefore) override {
        TakenMessages taken;
        for (const bool down : pending_) {
            if (down) {
                held_ = true;
                taken.startsANote = true;
            } else if (held_) {
                held_ = false;
                tailLeft_ = TailFrames;
                taken.endsANote = true;
            }
        }
        pending_.clear();
        return taken;
    }
    void RenderInterleaved(float* stereo, std::size_t frames) override {
        if (rate == 0.0) framesBeforeRate += frames;
        for (std::size_t i = 0; i < frames; ++i) {
            float level = 0.0F;
            if (held_) {
                level = Held;
            } else if (tailLeft_ > 0) {
                level = Tail;
                --tailLeft_;
            }
            stereo[2 * i] = stereo[2 * i + 1] = level;
        }
    }
    void RenderPlanar(float* left, float* right, std::size_t frames) override {
        std::vector<float> stereo(frames * 2);
        RenderInterleaved(stereo.data(), frames);
        for (std::size_t i = 0; i < frames; ++i) left[i] = right[i] = stereo[2 * i];
    }
    void RenderAtRate(double sampleRate) override { rate = sampleRate; }
    bool Sounding() const override { return held_ || tailLeft_ > 0; }
    void DropUnheardSound() override {
        TakeMessages(SoundMadeBefore::FadedOut);
        tailLeft_ = 0;
        ++drops;
    }

    int drops = 0;
    double rate = 0.0;                 // as last told; 0 when never told
    std::size_t framesBeforeRate = 0;  // rendered before it was told a rate

private:
    std::vector<bool> pending_;
    bool held_ = false;
    std::size_t tailLeft_ = 0;
};

}  // namespace varnolet::testing_support
