#include <gtest/gtest.h>

#include <vector>

#include "midi/channel_message.h"
#include "synth/gm_synthesizer.h"
#include "synth/synthesizer_source.h"
#include "tone_analysis.h"

namespace varnolet {
namespace {

using testing_support::Rms;
using testing_support::StrongestFrequency;

constexpr std::size_t Frames = 4410;  // 100 ms at 44.1 kHz

ChannelMessage Message(std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
    return ChannelMessage{{status, key, velocity}, 3};
}

std::vector<float> RenderMono(SynthesizerSource& source, std::size_t frames) {
    std::vector<float> stereo(frames * 2);
    source.RenderInterleaved(stereo.data(), frames);
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) mono[i] = (stereo[2 * i] + stereo[2 * i + 1]) / 2;
    return mono;
}

// While the server is away the output renders nothing, yet the window's messages still
// reach the synthesizer; what it plays when the server is back is only what is held now.
TEST(SynthesizerSourceAfterAGap, NotesReleasedDuringTheGapStaySilentAndHeldKeysSoundAgain) {
    auto synthesizer = GmSynthesizer::Create();
    ASSERT_NE(synthesizer, nullptr) << "no General MIDI soundfont on this system";
    SynthesizerSource source(std::move(synthesizer));

    // Pressed and released while nothing rendered: without the drop, its release tail
    // would play when the output comes back.
    ASSERT_TRUE(source.Post(Message(0x90, 69, 100)));
    ASSERT_TRUE(source.Post(Message(0x90, 69, 0)));
    source.TakeMessages();
    ASSERT_TRUE(source.Sounding());
    source.DropUnheardSound();
    // The synthesizer ends a dropped voice within its next block, at far below hearing.
    EXPECT_LT(Rms(RenderMono(source, Frames)), 1e-6);
    EXPECT_FALSE(source.Sounding());

    // Released with a note-off this time, and another key held through the gap.
    ASSERT_TRUE(source.Post(Message(0x90, 60, 100)));
    ASSERT_TRUE(source.Post(Message(0x80, 60, 64)));
    ASSERT_TRUE(source.Post(Message(0x90, 69, 100)));
    source.DropUnheardSound();  // takes the messages not yet taken too
    ASSERT_TRUE(source.Sounding());
    const std::vector<float> sound = RenderMono(source, 5 * Frames);
    EXPECT_GT(Rms(sound), 0.01);
    EXPECT_NEAR(StrongestFrequency(std::span<const float>(sound).subspan(Frames / 2), 44100.0, 50.0, 2500.0, 1.0),
                440.0, 3.0);

    // A key released after the gap ends as any other.
    ASSERT_TRUE(source.Post(Message(0x90, 69, 0)));
    RenderMono(source, 15 * Frames);
    EXPECT_FALSE(source.Sounding());
}

}  // namespace
}  // namespace varnolet
