#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "synth/fluid_synth_api.h"
#include "synth/gm_synthesizer.h"
#include "small_sound_font.h"
#include "tone_analysis.h"

namespace varnolet {
namespace {

// The process's FluidSynth, in a table of the test's own whose functions a test may
// swap for fakes. It must outlive every synthesizer made with it.
std::unique_ptr<FluidSynthApi> CopyOfTheSystemsFluidSynth() {
    const FluidSynthApi* system = FluidSynthApi::System();
    if (!system) return nullptr;
    auto copy = std::make_unique<FluidSynthApi>();
#define VARNOLET_COPY_FUNCTION(name) copy->name = system->name;
    VARNOLET_FLUID_FUNCTIONS(VARNOLET_COPY_FUNCTION)
#undef VARNOLET_COPY_FUNCTION
    return copy;
}

// What FluidSynth says its own default soundfont is, in a copy whose answer the test
// sets; nothing when it has none.
std::optional<std::string> fakeDefaultSoundFont;

void AnswerTheDefaultSoundFontWithTheFake(FluidSynthApi& api) {
    api.fluid_settings_getstr_default = [](fluid_settings_t*, const char* name, char** value) {
        if (std::string_view(name) != "synth.default-soundfont" || !fakeDefaultSoundFont) return FLUID_FAILED;
        *value = fakeDefaultSoundFont->data();
        return FLUID_OK;
    };
}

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
    const struct {
        const char* name;
        std::uint8_t key;
        double hertz;
    } cases[] = {
        {"the A above middle C", 69, 440.0},
        {"the lowest key offered", 60, 261.63},
        {"the highest key offered", 83, 987.77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
    const struct {
        const char* name;
        Bytes message;
    } malformed[] = {
        {"nothing", {}},
        {"a status byte alone", {0x90}},
        {"a note-on cut short", {0x90, 69}},
        {"a release cut short", {0x80, 69}},
        {"a note-on one byte too long", {0x90, 60, 100, 0}},
        {"a release one byte too long", {0x90, 69, 0, 0}},
        {"a program change with two data bytes", {0xC0, 5, 0}},
        {"a pitch bend with one data byte", {0xE0, 0x7F}},
        {"no status byte", {69, 100}},
        {"no status byte, three bytes", {60, 100, 0}},
        {"a key with the top bit set", {0x90, 0x80, 100}},
        {"a velocity with the top bit set", {0x90, 60, 0xE4}},
        {"a control value with the top bit set", {0xB0, 7, 0x80}},
        {"a system exclusive", {0xF0, 0x7E, 0xF7}},
        {"a reset", {0xFF}},
        {"a timing clock", {0xF8}},
    };
    auto untouched = GmSynthesizer::Create();
    ASSERT_NE(untouched, nullptr);
    const auto sendAllMalformed = [&] {
        for (const auto& m : malformed) EXPECT_FALSE(Send(m.message)) << m.name;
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

TEST_F(GmSynthesizerTest, PitchBendMovesTheHeardPitch) {
    Send({0x90, 69, 100});
    // Half of the upward range, two semitones: the low data byte comes first.
    ASSERT_TRUE(Send({0xE0, 0x00, 0x60}));
    EXPECT_NEAR(PitchOf(synth_->Render(Frames(1.0))), 440.0 * std::pow(2.0, 1.0 / 12.0), 3.0);
}

// The FluidSynth calls a synthesizer made with the recording table makes, in order.
std::vector<std::string> fluidCalls;

int Record(std::string call, std::initializer_list<int> arguments) {
    for (const int argument : arguments) call += " " + std::to_string(argument);
    fluidCalls.push_back(std::move(call));
    return FLUID_OK;
}

// Each kind of channel message reaches FluidSynth as its own call, on the message's
// channel, with its data.
TEST(GmSynthesizerMessages, EachChannelMessageIsPassedOnAsItsFluidSynthCall) {
    const auto api = CopyOfTheSystemsFluidSynth();
    ASSERT_NE(api, nullptr);
    // Made with the real calls (its piano is played once as it loads), then played through the fakes.
    GmSynthesizer::Options options;
    options.api = api.get();
    const auto synth = GmSynthesizer::Create(options);
    ASSERT_NE(synth, nullptr) << "no General MIDI soundfont on this system";
    api->fluid_synth_noteon = [](fluid_synth_t*, int channel, int key, int velocity) {
        return Record("noteon", {channel, key, velocity});
    };
    api->fluid_synth_noteoff = [](fluid_synth_t*, int channel, int key) { return Record("noteoff", {channel, key}); };
    api->fluid_synth_key_pressure = [](fluid_synth_t*, int channel, int key, int value) {
        return Record("key_pressure", {channel, key, value});
    };
    api->fluid_synth_cc = [](fluid_synth_t*, int channel, int control, int value) {
        return Record("cc", {channel, control, value});
    };
    api->fluid_synth_program_change = [](fluid_synth_t*, int channel, int program) {
        return Record("program_change", {channel, program});
    };
    api->fluid_synth_channel_pressure = [](fluid_synth_t*, int channel, int value) {
        return Record("channel_pressure", {channel, value});
    };
    api->fluid_synth_pitch_bend = [](fluid_synth_t*, int channel, int value) {
        return Record("pitch_bend", {channel, value});
    };

    const struct {
        const char* name;
        Bytes message;
        std::string call;
    } cases[] = {
        {"note-on", {0x90, 69, 100}, "noteon 0 69 100"},
        {"note-on at velocity 0, a release", {0x91, 69, 0}, "noteoff 1 69"},
        {"note-off, its velocity unused", {0x82, 69, 64}, "noteoff 2 69"},
        {"key pressure", {0xA3, 69, 0x40}, "key_pressure 3 69 64"},
        {"control change", {0xB4, 7, 100}, "cc 4 7 100"},
        {"program change", {0xC5, 19}, "program_change 5 19"},
        {"channel pressure", {0xD6, 0x40}, "channel_pressure 6 64"},
        {"pitch bend, the low seven bits first", {0xEF, 0x01, 0x60}, "pitch_bend 15 12289"},
    };
    for (const auto& c : cases) {
        fluidCalls.clear();
        EXPECT_TRUE(synth->Apply(c.message.data(), c.message.size())) << c.name;
        EXPECT_EQ(fluidCalls, std::vector<std::string>{c.call}) << c.name;
    }
    fluidCalls.clear();
}

// Every key the press button can sound, held at the press velocity: the loudest is
// loud enough, and none clips.
TEST_F(GmSynthesizerTest, LoudestOfTheTwentyFourKeysPeaksBetweenMinus12AndMinus3DecibelsAndNoneClips) {
    double loudest = 0.0;
    int loudestKey = 0;
    std::vector<float> stereo(2 * Frames(1.5));
    for (int key = 60; key <= 83; ++key) {
        SCOPED_TRACE(key);
        Send({0x90, static_cast<std::uint8_t>(key), 100});
        synth_->RenderInterleaved(stereo.data(), Frames(1.5));
        const float peak = testing_support::Peak(stereo);
        EXPECT_LT(peak, 1.0F) << "clips";
        if (peak > loudest) {
            loudest = peak;
            loudestKey = key;
        }
        Send({0x90, static_cast<std::uint8_t>(key), 0});
        synth_->RenderInterleaved(stereo.data(), Frames(1.5));
        EXPECT_LT(testing_support::Peak(stereo), 1.0F) << "clips in the release";
    }
    const double decibels = 20.0 * std::log10(loudest);
    EXPECT_GE(decibels, -12.0) << "key " << loudestKey;
    EXPECT_LE(decibels, -3.0) << "key " << loudestKey;
}

// Only the piano on the first channel is loaded, and it sounds sample for sample as it
// does with every preset of the soundfont loaded and assigned.
TEST(GmSynthesizerLoading, OnlyThePianoLoadedSoundsTheSameAsEveryPresetLoaded) {
    for (const bool dynamicSampleLoading : {true, false}) {
        SCOPED_TRACE(dynamicSampleLoading);
        GmSynthesizer::Options pianoOnly;
        pianoOnly.dynamicSampleLoading = dynamicSampleLoading;
        GmSynthesizer::Options everyPreset = pianoOnly;
        everyPreset.selectEveryChannel = true;
        auto lean = GmSynthesizer::Create(pianoOnly);
        auto full = GmSynthesizer::Create(everyPreset);
        ASSERT_NE(lean, nullptr);
        ASSERT_NE(full, nullptr);
        // Every key the window offers, each through the zones the cut-down tables kept.
        for (std::uint8_t key = 60; key <= 83; ++key) {
            ASSERT_TRUE(lean->Apply(Bytes{0x90, key, 100}.data(), 3));
            ASSERT_TRUE(full->Apply(Bytes{0x90, key, 100}.data(), 3));
            const std::vector<float> sound = lean->Render(Frames(0.5));
            EXPECT_GT(Rms(sound), 0.0);
            EXPECT_EQ(sound, full->Render(Frames(0.5))) << static_cast<int>(key);
            lean->Apply(Bytes{0x90, key, 0}.data(), 3);
            full->Apply(Bytes{0x90, key, 0}.data(), 3);
            EXPECT_EQ(lean->Render(Frames(1.0)), full->Render(Frames(1.0))) << static_cast<int>(key);
        }
    }
}

// FluidSynth's own default comes first, then the places Debian's packages use, each
// path once.
TEST(GmSoundFontCandidates, FluidSynthsOwnDefaultComesFirstAndNoPathTwice) {
    const auto api = CopyOfTheSystemsFluidSynth();
    ASSERT_NE(api, nullptr);
    AnswerTheDefaultSoundFontWithTheFake(*api);
    fakeDefaultSoundFont = std::nullopt;
    const std::vector<std::string> packaged = GmSoundFontCandidates(*api);
    ASSERT_GE(packaged.size(), 2u);
    for (std::size_t i = 0; i < packaged.size(); ++i) {
        EXPECT_FALSE(packaged[i].empty()) << i;
        EXPECT_EQ(std::count(packaged.begin(), packaged.end(), packaged[i]), 1) << packaged[i];
    }

    std::vector<std::string> ownFirst{"/opt/fonts/own.sf2"};
    ownFirst.insert(ownFirst.end(), packaged.begin(), packaged.end());
    std::vector<std::string> packagedLastFirst{packaged.back()};
    packagedLastFirst.insert(packagedLastFirst.end(), packaged.begin(), packaged.end() - 1);
    const struct {
        const char* name;
        std::optional<std::string> builtIn;
        std::vector<std::string> candidates;
    } cases[] = {
        {"a default of its own", "/opt/fonts/own.sf2", ownFirst},
        {"a default where a package puts one", packaged.back(), packagedLastFirst},
        {"an empty default", "", packaged},
    };
    for (const auto& c : cases) {
        fakeDefaultSoundFont = c.builtIn;
        EXPECT_EQ(GmSoundFontCandidates(*api), c.candidates) << c.name;
    }
    fakeDefaultSoundFont = std::nullopt;
}

// Candidates that will not do, one of each kind, in a directory anyone may read.
class SoundFontCandidates : public ::testing::Test {
protected:
    void SetUp() override {
        using std::filesystem::perms;
        std::string pattern = (std::filesystem::temp_directory_path() / "varnolet-sf-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::filesystem::permissions(directory_, perms::owner_all | perms::group_read | perms::group_exec |
                                                     perms::others_read | perms::others_exec);
        notAFont_ = (directory_ / "not_a_font.sf2").string();
        damaged_ = (directory_ / "damaged.sf2").string();
        unreadable_ = (directory_ / "unreadable.sf2").string();
        std::ofstream(notAFont_) << "RIFF but not a soundfont";
        // Passes FluidSynth's header check, then claims 4 GiB of tables.
        std::filesystem::copy_file(VARNOLET_SOUNDFONT_INPUTS "/claims_4_gib.sf2", damaged_);
        std::filesystem::copy_file(VARNOLET_SOUNDFONT_INPUTS "/claims_4_gib.sf2", unreadable_);
        std::filesystem::permissions(unreadable_, perms::none);
        const auto system = GmSynthesizer::Create();
        ASSERT_NE(system, nullptr) << "no General MIDI soundfont on this system";
        realFont_ = system->SoundFontPath();
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;
    const std::string missing_ = "/nonexistent/default-GM.sf2";
    std::string notAFont_, damaged_, unreadable_, realFont_;
};

TEST_F(SoundFontCandidates, EachIsTriedInOrderUntilOneLoadsAndTheLineNamesEveryOneWithWhy) {
    GmSynthesizer::Options options;
    options.soundFonts = {missing_, notAFont_, damaged_};
    std::string why;
    testing::internal::CaptureStderr();
    EXPECT_EQ(GmSynthesizer::Create(options, &why), nullptr);
    // Nothing of FluidSynth's or GLib's own reaches the terminal: the line is the program's.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(why, "no General MIDI soundfont could be loaded (" + missing_ + ": not found; " + notAFont_ +
                       ": not a SoundFont; " + damaged_ + ": damaged).");

    options.soundFonts.push_back(realFont_);
    const auto synth = GmSynthesizer::Create(options);
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->SoundFontPath(), realFont_);

    options.soundFonts = {missing_, "/nonexistent/FluidR3_GM.sf2"};
    EXPECT_EQ(GmSynthesizer::Create(options, &why), nullptr);
    EXPECT_EQ(why, "no General MIDI soundfont could be loaded (" + missing_ +
                       ": not found; /nonexistent/FluidR3_GM.sf2: not found); install the Debian package "
                       "fluid-soundfont-gm.");
}

TEST_F(SoundFontCandidates, OneWithoutReadPermissionIsNamedSoAndPassedOver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Permissions bind root only while it acts as someone else: the check runs as nobody,
    // then as root again to clear up (the check runs in a process of its own, with a
    // directory of its own).
    const auto check = [this] {
        const bool root = geteuid() == 0;
        if (root && (setresgid(65534, 65534, 0) != 0 || setresuid(65534, 65534, 0) != 0)) std::_Exit(2);
        GmSynthesizer::Options options;
        options.soundFonts = {unreadable_};
        std::string why;
        const bool refused = GmSynthesizer::Create(options, &why) == nullptr;
        std::fprintf(stderr, "%s\n", why.c_str());
        options.soundFonts.push_back(realFont_);
        const auto synth = GmSynthesizer::Create(options);
        const bool passedOver = synth && synth->SoundFontPath() == realFont_;
        if (root && (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0)) std::_Exit(3);
        TearDown();
        std::_Exit(refused && passedOver ? 0 : 1);
    };
    EXPECT_EXIT(check(), testing::ExitedWithCode(0),
                "no General MIDI soundfont could be loaded \\([^ ]*/unreadable\\.sf2: unreadable: permission "
                "denied\\)\\.");
}

// A font that loads, yet whose piano plays nothing, would give a silent window with no
// word of why: it is passed over as damaged, saying so, and the next candidate plays.
TEST_F(SoundFontCandidates, OneWhosePianoMakesNoSoundIsPassedOverAsDamaged) {
    using testing_support::SmallSoundFont;
    SmallSoundFont plays;
    SmallSoundFont undecodable;  // compressed samples whose streams are not Ogg Vorbis
    undecodable.major = 3;
    undecodable.sampleType |= SmallSoundFont::Compressed;
    undecodable.sampleData = Bytes(4096, 0xA5);
    undecodable.sampleData[0] = 'O', undecodable.sampleData[1] = 'g', undecodable.sampleData[2] = 'g';
    undecodable.sampleData[3] = 'S';
    undecodable.sampleEnd = 4096;
    undecodable.loopStart = 0, undecodable.loopEnd = 1000;  // in sample points once decoded
    SmallSoundFont noSampleZone;  // one zone, with all but its sample
    noSampleZone.zone.pop_back();
    const struct {
        const char* what;
        SmallSoundFont font;
        bool sounds;
    } cases[] = {
        {"a small font that plays", plays, true},
        {"damaged compressed samples", undecodable, false},
        {"a piano with no sample zone", noSampleZone, false},
    };
    // As the program loads fonts: each sample when its preset is chosen. (Loaded all at
    // once, the compressed samples that do not decode fail the load itself.)
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (directory_ / "small.sf2").string();
        const Bytes file = c.font.File();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        GmSynthesizer::Options options;
        options.soundFonts = {path, realFont_};
        const auto synth = GmSynthesizer::Create(options);
        ASSERT_NE(synth, nullptr);
        EXPECT_EQ(synth->SoundFontPath(), c.sounds ? path : realFont_);
        // The check leaves nothing sounding for the stream's first block.
        EXPECT_EQ(synth->ActiveVoiceCount(), 0);
        EXPECT_EQ(Rms(synth->Render(Frames(0.1))), 0.0);
        ASSERT_TRUE(synth->Apply(Bytes{0x90, 60, 100}.data(), 3));
        EXPECT_GT(Rms(synth->Render(Frames(0.1))), 0.0);

        if (c.sounds) continue;
        options.soundFonts = {path};
        std::string why;
        testing::internal::CaptureStderr();
        EXPECT_EQ(GmSynthesizer::Create(options, &why), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(why, "no General MIDI soundfont could be loaded (" + path + ": damaged: its piano makes no sound).");
    }
}

// Given no list, the synthesizer tries the candidates in turn: FluidSynth's own
// default first when it is there, else the first of the others that is.
TEST_F(SoundFontCandidates, WithoutAListTheFirstCandidateThatIsThereLoads) {
    const auto api = CopyOfTheSystemsFluidSynth();
    ASSERT_NE(api, nullptr);
    AnswerTheDefaultSoundFontWithTheFake(*api);
    GmSynthesizer::Options options;
    options.api = api.get();

    const std::string own = (directory_ / "own.sf2").string();
    std::filesystem::create_symlink(realFont_, own);
    fakeDefaultSoundFont = own;
    auto synth = GmSynthesizer::Create(options);
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->SoundFontPath(), own);

    fakeDefaultSoundFont = missing_;
    const std::vector<std::string> candidates = GmSoundFontCandidates(*api);
    ASSERT_EQ(candidates.front(), missing_);
    const auto firstThere = std::find_if(candidates.begin(), candidates.end(),
                                         [](const std::string& path) { return std::filesystem::exists(path); });
    ASSERT_NE(firstThere, candidates.end()) << "no General MIDI soundfont on this system";
    synth = GmSynthesizer::Create(options);
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->SoundFontPath(), *firstThere);
    fakeDefaultSoundFont = std::nullopt;
}

}  // namespace
}  // namespace varnolet
