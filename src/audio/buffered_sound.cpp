/*
 * Keeps the latest stereo frames in a ring that overwrites its oldest. FadeInto reads the old
 * sound, so it has to run before ReplaceLast steps the end back and writes over it.
 */
#include "audio/buffered_sound.h"

#include <algorithm>

#include "audio/cross_fade.h"

namespace varnolet {

BufferedSound::BufferedSound(std::size_t capacity) : ring_(capacity * 2), capacity_(capacity) {}

void BufferedSound::Append(const float* stereo, std::size_t frames) {
    // Only the last capacity_ frames can stay.
    if (frames > capacity_) {
        stereo += (frames - capacity_) * 2;
        frames = capacity_;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        ring_[end_ * 2] = stereo[i * 2];
        ring_[end_ * 2 + 1] = stereo[i * 2 + 1];
        end_ = (end_ + 1) % capacity_;
    }
    frames_ = std::min(frames_ + frames, capacity_);
}

void BufferedSound::ReplaceLast(const float* stereo, std::size_t frames) {
    const std::size_t replaced = std::min(frames, frames_);
    // Adding capacity_ first keeps the unsigned subtraction from wrapping: with capacity 8, end 2
    // and 3 replaced, (2 + 8 - 3) % 8 = 7.
    end_ = (end_ + capacity_ - replaced) % capacity_;
    frames_ -= replaced;
    Append(stereo, frames);
}

float BufferedSound::Sample(std::size_t framesBack, std::size_t channel) const {
    // 1 back is the newest frame, capacity_ back the oldest a full ring holds.
    return ring_[((end_ + capacity_ - framesBack) % capacity_) * 2 + channel];
}

void BufferedSound::FadeInto(float* fresh, std::size_t frames, std::size_t fadeFrames) const {
    // Frames never written, or long forgotten, are taken as silence.
    const std::size_t fade = std::min(fadeFrames, frames);
    for (std::size_t i = 0; i < fade; ++i) {
        const float weight = CrossFadeWeight(i, fade);
        // Replacing 100 frames, i = 0 meets the frame 100 back, i = 1 the one 99 back.
        const std::size_t back = frames - i;
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const float old = back <= frames_ ? Sample(back, channel) : 0.0F;
            float& sample = fresh[i * 2 + channel];
            sample = old + weight * (sample - old);
        }
    }
}

}  // namespace varnolet
