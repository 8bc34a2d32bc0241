#include "synth/synthesizer_source.h"

#include <utility>

namespace varnolet {

void SynthesizerSource::RenderInterleaved(float* stereo, std::size_t frames) {
    synthesizer_->RenderInterleaved(stereo, frames);
}

void SynthesizerSource::RenderPlanar(float* left, float* right, std::size_t frames) {
    synthesizer_->RenderPlanar(left, right, frames);
}

TakenMessages SynthesizerSource::TakeMessages(SoundMadeBefore earlier) {
    TakenMessages taken;
    bool first = true;
    while (const std::optional<ChannelMessage> message = queue_.Pop()) {
        // Heard from the very next frame, not after the rest of a block made before it.
        if (std::exchange(first, false)) synthesizer_->SetAsideRenderedAhead(earlier == SoundMadeBefore::FadedOut);
        Apply(*message);
        taken.startsANote = taken.startsANote || message->StartsANote();
        taken.endsANote = taken.endsANote || message->EndsANote();
    }
    return taken;
}

void SynthesizerSource::DropUnheardSound() {
    TakeMessages(SoundMadeBefore::FadedOut);  // what is left of it is discarded below
    StartHeldKeysAfresh();
}

void SynthesizerSource::RenderAtRate(double sampleRate) {
    if (sampleRate == synthesizer_->SampleRate()) return;
    synthesizer_->SetSampleRate(sampleRate);
    StartHeldKeysAfresh();
}

void SynthesizerSource::StartHeldKeysAfresh() {
    constexpr std::uint8_t AllSoundOff = 120;
    for (int channel = 0; channel < static_cast<int>(held_.size()); ++channel) {
        synthesizer_->Apply(ChannelMessage::Of(message_kind::ControlChange, channel, AllSoundOff, 0));
    }
    // The synthesizer still holds the rest of a block it made before the output went
    // quiet, and counts the stopped voices until it renders again: without this the
    // output, back, would think a note sounds and play those few frames first.
    synthesizer_->DiscardRenderedAhead();
    for (int channel = 0; channel < static_cast<int>(held_.size()); ++channel) {
        for (std::uint8_t key = 0; key < held_[channel].size(); ++key) {
            if (const std::uint8_t velocity = held_[channel][key]) {
                synthesizer_->Apply(ChannelMessage::Of(message_kind::NoteOn, channel, key, velocity));
            }
        }
    }
}

void SynthesizerSource::Apply(const ChannelMessage& message) {
    synthesizer_->Apply(message);
    if (message.Kind() == message_kind::NoteOn || message.Kind() == message_kind::NoteOff) {
        held_[message.Channel()][message.Data1()] = message.StartsANote() ? message.bytes[2] : 0;
    }
}

}  // namespace varnolet
