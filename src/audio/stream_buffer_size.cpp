/*
 * Steps the buffer size up or back, using times the caller supplies.
 */
#include "audio/stream_buffer_size.h"

#include <algorithm>

namespace varnolet {

bool StreamBufferSize::OnUnderflow(Clock::time_point now) {
    // Set even at the longest size, so each underflow restarts the quiet spell.
    lastUnderflow_ = now;
    // By default 1024 becomes 2048, then 4096, then stays.
    const std::size_t grown = std::min(frames_ * 2, sizes_.longestFrames);
    if (grown == frames_) return false;
    frames_ = grown;
    return true;
}

bool StreamBufferSize::AfterQuietSpell(Clock::time_point now) {
    if (frames_ == sizes_.normalFrames || now - lastUnderflow_ < sizes_.quietSpell) return false;
    frames_ = sizes_.normalFrames;
    return true;
}

}  // namespace varnolet
