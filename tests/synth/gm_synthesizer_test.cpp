#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "midi/gm_synthesizer.h"
#include "tone_analysis.h"

namespace varnolet {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::Rms;
using testing_support::StrongestFrequency;

constexpr double Rate = 44100.0;

std::size_t Frames(double seconds) { return static_cast<std::size_t>(seconds * Rate); }

class GmSynthesizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        synth_ = GmSynthesizer::Create();
        ASSERT_NE(synth_, nullptr) << "no General MIDI soundfont on this system";
    }

    bool Send(GmSynthesizer& synth, const Bytes& message) { return synth.Apply(message.data(), message.size()); }
    bool Send(const Bytes& message) { return Send(*synth_, message); }

    // The pitch heard in the half second after the attack, before the higher notes'
    // fundamental fades below their octave.
    double PitchOf(const std::vector<float>& sound) {
        const std::span<const float> steady = std::span<const float>(sound).subspan(Frames(0.05), Frames(0.5));
        return StrongestFrequency(steady, Rate, 50.0, 2500.0, 1.0);
    }

    std::unique_ptr<GmSynthesizer> synth_;
};

TEST_F(GmSynthesizerTest, PressSoundsTheKeysPitch) {
    struct Case {
        std::uint8_t key;
        double hertz;
    };
    for (const Case& c : {Case{69, 440.0}, Case{60, 261.63}, Case{83, 987.77}}) {
        SCOPED_TRACE(static_cast<int>(c.key));
        ASSERT_TRUE(Send({0x90, c.key, 100}));
        EXPECT_NEAR(PitchOf(synth_->Render(Frames(1.0))), c.hertz, 3.0);
        Send({0x90, c.key, 0});
        synth_->Render(Frames(1.5));
    }
}

TEST_F(GmSynthesizerTest, ReleaseFallsToSilenceWhileAHeldNoteStillSounds) {
    auto held = GmSynthesizer::Create();
    ASSERT_NE(held, nullptr);
    for (const Bytes& release : {Bytes{0x90, 69, 0}, Bytes{0x80, 69, 0}, Bytes{0x80, 69, 64}}) {
        SCOPED_TRACE(testing::PrintToString(release));
        Send({0x90, 69, 100});
        Send(*held, {0x90, 69, 100});
        const double toneRms = Rms(synth_->Render(Frames(0.3)));
        held->Render(Frames(0.3));
        ASSERT_GT(toneRms, 0.0);

        ASSERT_TRUE(Send(release));
        synth_->Render(Frames(1.1));
        held->Render(Frames(1.1));
        EXPECT_EQ(synth_->ActiveVoiceCount(), 0);
        EXPECT_LT(Rms(synth_->Render(Frames(0.1))), toneRms * 1e-3);
        // The piano decays by itself, but far more slowly than a release.
        EXPECT_GT(held->ActiveVoiceCount(), 0);
        EXPECT_GT(Rms(held->Render(Frames(0.1))), toneRms * 1e-2);

        Send(*held, {0x90, 69, 0});
        held->Render(Frames(1.5));
    }
}

TEST_F(GmSynthesizerTest, MalformedMessagesChangeNothing) {
    const std::vector<Bytes> malformed = {
        {},
        {0x90},
        {0x90, 69},              // a note-on or a release cut short
        {0x80, 69},
        {0x90, 60, 100, 0},      // one byte too many
        {0x90, 69, 0, 0},
        {0xC0, 5, 0},            // program change takes one data byte
        {0xE0, 0x7F},            // pitch bend takes two
        {69, 100},               // no status byte
        {60, 100, 0},
        {0x90, 0x80, 100},       // a data byte with the top bit set
        {0x90, 60, 0xE4},
        {0xB0, 7, 0x80},
        {0xF0, 0x7E, 0xF7},      // system messages
        {0xFF},
        {0xF8},
    };
    auto untouched = GmSynthesizer::Create();
    ASSERT_NE(untouched, nullptr);
    const auto sendAllMalformed = [&] {
        for (const Bytes& message : malformed) {
            EXPECT_FALSE(Send(message)) << testing::PrintToString(message);
        }
        EXPECT_FALSE(synth_->Apply(nullptr, 3));
    };

    sendAllMalformed();
    EXPECT_EQ(synth_->ActiveVoiceCount(), 0);
    Send({0x90, 69, 100});
    Send(*untouched, {0x90, 69, 100});
    synth_->Render(Frames(0.2));
    untouched->Render(Frames(0.2));
    sendAllMalformed();

    // Sample for sample the same sound as a synthesizer that never saw them.
    EXPECT_EQ(synth_->Render(Frames(0.5)), untouched->Render(Frames(0.5)));
}

TEST_F(GmSynthesizerTest, OtherChannelMessagesArePassedOn) {
    Send({0x90, 69, 100});
    // Half of the upward range, two semitones: the low data byte comes first.
    ASSERT_TRUE(Send({0xE0, 0x00, 0x60}));
    EXPECT_NEAR(PitchOf(synth_->Render(Frames(1.0))), 440.0 * std::pow(2.0, 1.0 / 12.0), 3.0);
    EXPECT_TRUE(Send({0xC0, 0}));
    EXPECT_TRUE(Send({0xD0, 0x40}));
    EXPECT_TRUE(Send({0xA0, 69, 0x40}));
    EXPECT_TRUE(Send({0xB0, 7, 100}));
}

TEST(GmSoundFont, OnlyARealSoundFontIsTaken) {
    std::string directory = (std::filesystem::temp_directory_path() / "varnolet-sf-XXXXXX").string();
    ASSERT_NE(mkdtemp(directory.data()), nullptr);
    const std::string notAFont = directory + "/not_a_font.sf2";
    std::ofstream(notAFont) << "RIFF but not a soundfont";
    EXPECT_EQ(FirstSoundFont(std::array<std::string, 2>{"/nonexistent/default-GM.sf2", notAFont}), std::nullopt);

    GmSynthesizer::Options options;
    options.soundFontPath = notAFont;
    EXPECT_EQ(GmSynthesizer::Create(options), nullptr);

    const std::optional<std::string> system = FirstSoundFont(GmSoundFontCandidates());
    ASSERT_TRUE(system.has_value());
    EXPECT_EQ(FirstSoundFont(std::array<std::string, 3>{"/nonexistent/default-GM.sf2", notAFont, *system}), system);
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace varnolet
