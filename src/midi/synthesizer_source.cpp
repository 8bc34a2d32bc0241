#include "midi/synthesizer_source.h"

namespace varnolet {

void SynthesizerSource::RenderInterleaved(float* stereo, std::size_t frames) {
    TakeMessages();
    synthesizer_->RenderInterleaved(stereo, frames);
}

void SynthesizerSource::RenderPlanar(float* left, float* right, std::size_t frames) {
    TakeMessages();
    synthesizer_->RenderPlanar(left, right, frames);
}

bool SynthesizerSource::TakeMessages() {
    bool startsANote = false;
    while (const std::optional<ChannelMessage> message = queue_.Pop()) {
        synthesizer_->Apply(*message);
        startsANote = startsANote || message->StartsANote();
    }
    return startsANote;
}

}  // namespace varnolet
