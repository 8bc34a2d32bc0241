#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "midi/channel_message.h"
#include "synth/gm_synthesizer.h"
#include "synth/synthesizer_source.h"
#include "tone_analysis.h"

namespace varnolet {
namespace {

using testing_support::Peak;
using testing_support::Rms;
using testing_support::StrongestFrequency;

constexpr std::size_t Frames = 4410;  // 100 ms at 44.1 kHz

ChannelMessage Message(std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
    return ChannelMessage{{status, key, velocity}, 3};
}

// As the output does: the messages handed over, then the sound.
std::vector<float> RenderMono(SynthesizerSource& source, std::size_t frames) {
    source.TakeMessages(AudioSource::SoundMadeBefore::FadedOut);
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
    source.TakeMessages(AudioSource::SoundMadeBefore::FadedOut);
    ASSERT_TRUE(source.Sounding());
    source.DropUnheardSound();
    EXPECT_FALSE(source.Sounding()) << "an output coming back must not think a note sounds";
    EXPECT_LT(Rms(RenderMono(source, Frames)), 1e-6);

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

    // Sounded for a while and released just before the gap, so its sound reached every
    // buffer of the synthesizer: after the drop nothing of it is left to play.
    ASSERT_TRUE(source.Post(Message(0x90, 69, 0)));
    RenderMono(source, Frames / 10);
    source.DropUnheardSound();
    EXPECT_EQ(Peak(RenderMono(source, 2 * Frames)), 0.0F);
    ASSERT_TRUE(source.Post(Message(0x90, 69, 100)));
    RenderMono(source, Frames);

    // A key released after the gap ends as any other.
    ASSERT_TRUE(source.Post(Message(0x90, 69, 0)));
    RenderMono(source, 15 * Frames);
    EXPECT_FALSE(source.Sounding());
}

// The key was down when the output went quiet, wherever the synthesizer stood in the
// 64-frame block it renders at a time, and came up during the gap or stayed down: after
// the drop not one frame made before it plays. A held key plays exactly as a key
// pressed on a fresh synthesizer; a released one leaves nothing sounding, so the output
// coming back stays asleep.
TEST(SynthesizerSourceAfterAGap, NoFrameMadeBeforeTheGapPlaysAfterIt) {
    struct Row {
        const char* name;
        std::size_t renderedBefore;  // frames taken before the gap
        bool heldThrough;
    };
    const Row rows[] = {
        {"stopped at a block's end, released in the gap", 64 * 70, false},
        {"stopped 11 frames into a block, released in the gap", 64 * 70 + 11, false},
        {"stopped one frame short of a block's end, released in the gap", 64 * 70 + 63, false},
        {"stopped 11 frames into a block, held through the gap", 64 * 70 + 11, true},
        {"stopped at a block's end, held through the gap", 64 * 70, true},
    };
    auto fresh = GmSynthesizer::Create();
    ASSERT_NE(fresh, nullptr) << "no General MIDI soundfont on this system";
    fresh->Apply(Message(0x90, 69, 100));
    const std::vector<float> pressedNow = fresh->Render(Frames);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto synthesizer = GmSynthesizer::Create();
        ASSERT_NE(synthesizer, nullptr);
        SynthesizerSource source(std::move(synthesizer));
        ASSERT_TRUE(source.Post(Message(0x90, 69, 100)));
        ASSERT_GT(Peak(std::span<const float>(RenderMono(source, row.renderedBefore)).last(64)), 0.01F);
        if (!row.heldThrough) {
            ASSERT_TRUE(source.Post(Message(0x90, 69, 0)));
        }
        source.DropUnheardSound();
        EXPECT_EQ(source.Sounding(), row.heldThrough);
        const std::vector<float> after = source.Synthesizer().Render(Frames);
        if (row.heldThrough) {
            // A reused voice ramps its gain in over its first block: a little off there
            // (by far less than the held note's level), exact from then on.
            for (std::size_t i = 0; i < Frames; ++i) {
                ASSERT_NEAR(after[i], pressedNow[i], i < 64 ? 0.005F : 1e-6F) << "frame " << i;
            }
        } else {
            EXPECT_EQ(Peak(after), 0.0F);
        }
    }
}

// FluidSynth renders 64 frames at a time and applies a message from its next block on,
// while an output may ask for fewer frames a cycle (a graph of 32-frame cycles): the
// rest of a block made before a press or release is not played first. After a press
// from silence the note sounds exactly as on a synthesizer pressed at a block's start.
// After a release the rest is faded into the released sound over as many frames, and
// from then on the sound is the released one, exactly; an output that fades over its own
// buffered sound has the rest played first instead, as FluidSynth would.
TEST(SynthesizerSourceMessages, TakeEffectFromTheNextFrameWhereverTheBlockStands) {
    using Earlier = AudioSource::SoundMadeBefore;
    struct Row {
        const char* name;
        bool sounding;       // a note sounds when the message comes: it is a release
        std::size_t into;    // frames of the last block already played
        bool planar;
        Earlier earlier;
    };
    const Row rows[] = {
        {"a press at a block's start", false, 0, false, Earlier::FadedOut},
        {"a press 11 frames into a block", false, 11, false, Earlier::FadedOut},
        {"a press 32 frames into a block, planar", false, 32, true, Earlier::FadedOut},
        {"a press one frame short of a block's end", false, 63, false, Earlier::FadedOut},
        {"a press 11 frames into a block, the rest to be played first", false, 11, false, Earlier::PlayedFirst},
        {"a release at a block's start", true, 0, false, Earlier::FadedOut},
        {"a release 11 frames into a block", true, 11, false, Earlier::FadedOut},
        {"a release 32 frames into a block, planar", true, 32, true, Earlier::FadedOut},
        {"a release one frame short of a block's end", true, 63, false, Earlier::FadedOut},
        {"a release 11 frames into a block, the rest played first", true, 11, false, Earlier::PlayedFirst},
    };
    constexpr std::size_t Before = 64 * 20;  // frames the note sounds before its release
    const auto render = [](SynthesizerSource& source, std::size_t frames, bool planar, Earlier earlier) {
        source.TakeMessages(earlier);
        std::vector<float> left(frames), right(frames), stereo(frames * 2);
        if (planar) {
            source.RenderPlanar(left.data(), right.data(), frames);
        } else {
            source.RenderInterleaved(stereo.data(), frames);
            for (std::size_t i = 0; i < frames; ++i) left[i] = stereo[2 * i], right[i] = stereo[2 * i + 1];
        }
        std::vector<float> mono(frames);
        for (std::size_t i = 0; i < frames; ++i) mono[i] = (left[i] + right[i]) / 2;
        return mono;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto made = GmSynthesizer::Create();
        auto madeForReference = GmSynthesizer::Create();
        ASSERT_NE(made, nullptr) << "no General MIDI soundfont on this system";
        ASSERT_NE(madeForReference, nullptr);
        SynthesizerSource source(std::move(made));
        SynthesizerSource reference(std::move(madeForReference));
        // The reference takes the same message at the next block's start.
        const std::size_t rest = (64 - row.into) % 64;
        if (row.sounding) {
            ASSERT_TRUE(source.Post(Message(0x90, 69, 100)));
            ASSERT_TRUE(reference.Post(Message(0x90, 69, 100)));
        }
        const std::vector<float> played = render(source, Before + row.into, row.planar, row.earlier);
        const std::vector<float> referencePlayed = render(reference, Before + row.into + rest, row.planar, row.earlier);
        const std::uint8_t velocity = row.sounding ? 0 : 100;
        ASSERT_TRUE(source.Post(Message(0x90, 69, velocity)));
        ASSERT_TRUE(reference.Post(Message(0x90, 69, velocity)));
        const std::vector<float> after = render(source, Frames, row.planar, row.earlier);
        std::vector<float> expected = render(reference, Frames, row.planar, row.earlier);
        std::size_t matchFrom = row.sounding && row.earlier == Earlier::FadedOut ? rest : 0;
        if (row.sounding && row.earlier == Earlier::PlayedFirst) {
            // The rest as the reference played it, then what it played after the release.
            expected.insert(expected.begin(), referencePlayed.end() - static_cast<std::ptrdiff_t>(rest),
                            referencePlayed.end());
            expected.resize(Frames);
        }
        std::size_t differs = matchFrom;
        while (differs < Frames && std::abs(after[differs] - expected[differs]) <= 1e-6F) ++differs;
        EXPECT_EQ(differs, Frames) << "first frame off: " << differs;
        if (row.sounding) {
            // The fade starts where the sound stood: no step from the last frame played.
            EXPECT_LT(std::abs(after[0] - played.back()), 0.05F);
            EXPECT_GT(Peak(played), 0.1F);
        } else {
            EXPECT_GT(Peak(std::span<const float>(after).first(64)), 0.0F) << "the press sounds in its first block";
        }
    }
}

}  // namespace
}  // namespace varnolet
