/*
 * Feeds queued MIDI messages to the synthesizer just before it renders, and keeps in held_ the
 * velocity of each key that is down, by channel and key. Queued messages go through Apply, which
 * updates both, so held notes can be struck again after a cut.
 */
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
        Apply(*message);
        startsANote = startsANote || message->StartsANote();
    }
    return startsANote;
}

void SynthesizerSource::DropUnheardSound() {
    // Drained first, so that held_ is current before its notes are struck again.
    TakeMessages();
    constexpr std::uint8_t ControlChange = 0xB0, AllSoundOff = 120, NoteOn = 0x90;
    for (std::uint8_t channel = 0; channel < held_.size(); ++channel) {
        // Channel 1 gets 0xB1, 120, 0. Sent straight to the synthesizer, as held_ does not change
        // here.
        synthesizer_->Apply(ChannelMessage{{static_cast<std::uint8_t>(ControlChange | channel), AllSoundOff, 0}, 3});
        for (std::uint8_t key = 0; key < held_[channel].size(); ++key) {
            if (const std::uint8_t velocity = held_[channel][key]) {
                synthesizer_->Apply(ChannelMessage{{static_cast<std::uint8_t>(NoteOn | channel), key, velocity}, 3});
            }
        }
    }
}

void SynthesizerSource::Apply(const ChannelMessage& message) {
    synthesizer_->Apply(message);
    constexpr std::uint8_t NoteOff = 0x80, NoteOn = 0x90;
    if (message.Kind() == NoteOn || message.Kind() == NoteOff) {
        // Zero stands for a key not held, which DropUnheardSound skips.
        held_[message.Channel()][message.Data1()] = message.StartsANote() ? message.bytes[2] : 0;
    }
}

}  // namespace varnolet
