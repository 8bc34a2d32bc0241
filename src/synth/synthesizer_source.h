#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "audio/audio_output.h"
#include "midi/channel_message.h"
#include "synth/gm_synthesizer.h"
#include "midi/channel_message_queue.h"

namespace varnolet {

// The synthesizer as an output pulls it: the window's thread posts messages, and the
// output's thread takes them just before it renders the next block, so the
// synthesizer is only ever touched by the thread that renders it.
class SynthesizerSource final : public AudioSource {
public:
    explicit SynthesizerSource(std::unique_ptr<GmSynthesizer> synthesizer) : synthesizer_(std::move(synthesizer)) {}

    // From the window's thread. False when the renderer has fallen too far behind;
    // a release is always accepted.
    bool Post(const ChannelMessage& message) { return queue_.Push(message); }

    void RenderInterleaved(float* stereo, std::size_t frames) override;
    void RenderPlanar(float* left, float* right, std::size_t frames) override;
    // Nothing rendered so far is heard any more: keys held start again at the new rate.
    void RenderAtRate(double sampleRate) override;
    TakenMessages TakeMessages(SoundMadeBefore earlier) override;
    bool Sounding() const override { return synthesizer_->ActiveVoiceCount() > 0; }
    void DropUnheardSound() override;

    GmSynthesizer& Synthesizer() const { return *synthesizer_; }

private:
    void Apply(const ChannelMessage& message);
    void StartHeldKeysAfresh();

    std::unique_ptr<GmSynthesizer> synthesizer_;
    ChannelMessageQueue queue_;
    // The velocity of each key held, by channel and key; 0 when the key is up.
    std::array<std::array<std::uint8_t, 128>, 16> held_{};
};

}  // namespace varnolet
