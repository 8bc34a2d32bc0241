#pragma once

#include <chrono>
#include <cstddef>

namespace varnolet {

// How much sound the output keeps buffered at the server. Each time the server runs dry
// (a busy machine) the buffer doubles, up to a longest size; after a quiet spell with no
// underflow it is back to normal. The smallest request grows with it, so the sink's own
// latency, which a PulseAudio server sizes as half of the buffer less two requests,
// stays as it was: a press or release written from the read position never rides on
// the growth.
class StreamBufferSize {
public:
    using Clock = std::chrono::steady_clock;

    struct Sizes {
        std::size_t normalFrames = 1024;
        std::size_t longestFrames = 4096;
        // With the normal buffer the sink mixes (1024 - 2 x 384) / 2 = 128 frames (2.9 ms) ahead.
        std::size_t requestFrames = 384;
        std::chrono::milliseconds quietSpell{5000};
    };

    explicit StreamBufferSize(Sizes sizes) : sizes_(sizes), frames_(sizes.normalFrames) {}

    std::size_t Frames() const { return frames_; }
    std::size_t RequestFrames() const { return sizes_.requestFrames + (frames_ - sizes_.normalFrames) / 2; }

    // True when the size changed and the server must be told.
    bool OnUnderflow(Clock::time_point now);
    bool AfterQuietSpell(Clock::time_point now);

private:
    Sizes sizes_;
    std::size_t frames_;
    Clock::time_point lastUnderflow_{};
};

}  // namespace varnolet
