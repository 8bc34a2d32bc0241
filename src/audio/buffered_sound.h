#pragma once

#include <cstddef>
#include <vector>

namespace varnolet {

// The stereo sound last written to the server, kept so that what is still buffered there
// can be written over: a release replaces the sustained note it would otherwise wait
// behind, fading from the old sound to the new over a few milliseconds, so the change
// makes no click and leaves no gap.
class BufferedSound {
public:
    // Keeps the last `capacity` frames written.
    explicit BufferedSound(std::size_t capacity);

    std::size_t Frames() const { return frames_; }

    // Frames written after the others.
    void Append(const float* stereo, std::size_t frames);
    // The last `frames` frames written over.
    void ReplaceLast(const float* stereo, std::size_t frames);

    // Turns `fresh`, the sound meant to replace the last `frames` frames written, into
    // what is written in their place: its first `fadeFrames` frames move smoothly from
    // the sound written there before to the fresh one.
    void FadeInto(float* fresh, std::size_t frames, std::size_t fadeFrames) const;

private:
    float Sample(std::size_t framesBack, std::size_t channel) const;

    std::vector<float> ring_;  // interleaved, capacity frames
    std::size_t capacity_;
    std::size_t end_ = 0;      // the frame after the last written, in ring_
    std::size_t frames_ = 0;   // frames held, up to capacity_
};

}  // namespace varnolet
