// The piano as the cut-down font plays it, against FluidSynth playing the whole font with
// its own loader: small fonts made for each case, every press button key rendered off-line.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "riff_bytes.h"
#include "synth/gm_synthesizer.h"
#include "tone_analysis.h"

namespace varnolet {
namespace {

using namespace testing_support;
// One generator: its operator and its amount (a range's low key or velocity in the low byte).
using Generator = std::pair<std::uint16_t, std::uint16_t>;
using Zone = std::vector<Generator>;

constexpr std::uint16_t KeyRange = 43, VelocityRange = 44, Instrument = 41, SampleModes = 54, SampleId = 53,
                        Attenuation = 48;
constexpr std::uint16_t Range(unsigned low, unsigned high) { return static_cast<std::uint16_t>(low | (high << 8)); }
// An instrument zone looping sample, after the generators given.
Zone Plays(unsigned sample, Zone before = {}) {
    before.push_back({SampleModes, 1});
    before.push_back({SampleId, static_cast<std::uint16_t>(sample)});
    return before;
}
Zone PlaysInstrument(unsigned instrument, Zone before = {}) {
    before.push_back({Instrument, static_cast<std::uint16_t>(instrument)});
    return before;
}

struct Preset {
    std::string name;
    std::uint16_t bank = 0, program = 0;
    std::vector<Zone> zones;
};

struct Font {
    std::vector<Preset> presets;
    std::vector<std::vector<Zone>> instruments;
    int samples = 1;
};

// The zones' bags, generators and modulators (none), each table closed by its terminal record.
void AppendZones(const std::vector<Zone>& zones, Bytes& bags, Bytes& generators) {
    for (const Zone& zone : zones) {
        U16(bags, generators.size() / 4);
        U16(bags, 0);
        for (const auto& [oper, amount] : zone) {
            U16(generators, oper);
            U16(generators, amount);
        }
    }
}

// A SoundFont 2 file: sample k is a steady looped tone of its own pitch.
Bytes SoundFontFile(const Font& font) {
    constexpr std::size_t Length = 4410, Gap = 46;
    Bytes smpl, shdr;
    for (int k = 0; k < font.samples; ++k) {
        const std::size_t start = smpl.size() / 2;
        for (std::size_t i = 0; i < Length; ++i) {
            // Whole periods, so the loop is seamless.
            const double phase = 2.0 * M_PI * static_cast<double>((k + 2) * 10 * i) / Length;
            U16(smpl, static_cast<std::uint16_t>(static_cast<std::int16_t>(12000.0 * std::sin(phase))));
        }
        smpl.insert(smpl.end(), 2 * Gap, 0);
        Name(shdr, "tone " + std::to_string(k));
        for (const std::size_t at : {start, start + Length, start, start + Length}) U32(shdr, at);
        U32(shdr, 44100);
        shdr.push_back(60);
        shdr.push_back(0);
        U16(shdr, 0);
        U16(shdr, 1);
    }
    Name(shdr, "EOS");
    shdr.insert(shdr.end(), 26, 0);

    Bytes phdr, pbag, pgen, inst, ibag, igen;
    for (const Preset& preset : font.presets) {
        Name(phdr, preset.name);
        U16(phdr, preset.program);
        U16(phdr, preset.bank);
        U16(phdr, pbag.size() / 4);
        for (int i = 0; i < 3; ++i) U32(phdr, 0);
        AppendZones(preset.zones, pbag, pgen);
    }
    Name(phdr, "EOP");
    U16(phdr, 0);
    U16(phdr, 0);
    U16(phdr, pbag.size() / 4);
    for (int i = 0; i < 3; ++i) U32(phdr, 0);
    for (std::size_t i = 0; i < font.instruments.size(); ++i) {
        Name(inst, "instrument " + std::to_string(i));
        U16(inst, ibag.size() / 4);
        AppendZones(font.instruments[i], ibag, igen);
    }
    Name(inst, "EOI");
    U16(inst, ibag.size() / 4);
    for (Bytes* generators : {&pgen, &igen}) {
        Bytes& bags = generators == &pgen ? pbag : ibag;
        U16(bags, generators->size() / 4);
        U16(bags, 0);
        generators->insert(generators->end(), 4, 0);
    }
    const Bytes noModulators(10, 0);

    Bytes body = {'s', 'f', 'b', 'k'};
    for (const Bytes& chunk :
         {List("INFO", {Chunk("ifil", Bytes{2, 0, 1, 0}), Chunk("INAM", Bytes{'t', 'e', 's', 't', 0, 0})}),
          List("sdta", {Chunk("smpl", smpl)}),
          List("pdta", {Chunk("phdr", phdr), Chunk("pbag", pbag), Chunk("pmod", noModulators), Chunk("pgen", pgen),
                        Chunk("inst", inst), Chunk("ibag", ibag), Chunk("imod", noModulators),
                        Chunk("igen", igen), Chunk("shdr", shdr)})}) {
        body.insert(body.end(), chunk.begin(), chunk.end());
    }
    Bytes file = {'R', 'I', 'F', 'F'};
    U32(file, body.size());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

constexpr double Rate = 44100.0;
std::size_t Frames(double seconds) { return static_cast<std::size_t>(seconds * Rate); }

class CutDownSoundFont : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnolet-cut-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // The piano (bank 0, program 0 on channel 0) as the program loads it, and as FluidSynth's
    // own loader loads the whole font and assigns its presets.
    std::pair<std::unique_ptr<GmSynthesizer>, std::unique_ptr<GmSynthesizer>> LeanAndWhole(const Font& font) {
        const std::string path = (directory_ / ("font" + std::to_string(fonts_++) + ".sf2")).string();
        const Bytes file = SoundFontFile(font);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        GmSynthesizer::Options lean;
        lean.soundFonts = {path};
        GmSynthesizer::Options whole = lean;
        whole.selectEveryChannel = true;
        return {GmSynthesizer::Create(lean), GmSynthesizer::Create(whole)};
    }

    // Each press button key at its velocity, held and released, sounds sample for sample
    // the same from both; how many of the keys sound at all.
    int ExpectTheSameKeys(GmSynthesizer& lean, GmSynthesizer& whole) {
        int sounding = 0;
        for (std::uint8_t key = 60; key <= 83; ++key) {
            SCOPED_TRACE(static_cast<int>(key));
            EXPECT_TRUE(lean.Apply(Bytes{0x90, key, 100}.data(), 3));
            EXPECT_TRUE(whole.Apply(Bytes{0x90, key, 100}.data(), 3));
            const std::vector<float> held = whole.Render(Frames(0.2));
            EXPECT_EQ(lean.Render(Frames(0.2)), held);
            sounding += testing_support::Rms(held) > 0.0 ? 1 : 0;
            lean.Apply(Bytes{0x90, key, 0}.data(), 3);
            whole.Apply(Bytes{0x90, key, 0}.data(), 3);
            EXPECT_EQ(lean.Render(Frames(0.5)), whole.Render(Frames(0.5)));
        }
        return sounding;
    }

    // Whether the program's synthesizer plays the cut-down font: it holds no strings
    // (program 48, in every font here), so FluidSynth plays the piano for them. Were
    // the cut-down refused, FluidSynth's own loader would load the whole font in its
    // place, and every key would sound the same for want of a cut.
    void ExpectTheCutDownPlayed(GmSynthesizer& lean, GmSynthesizer& whole) {
        std::vector<float> strings[2];
        int i = 0;
        for (GmSynthesizer* synth : {&lean, &whole}) {
            EXPECT_TRUE(synth->Apply(Bytes{0xC0, 48}.data(), 2));
            EXPECT_TRUE(synth->Apply(Bytes{0x90, 60, 100}.data(), 3));
            strings[i++] = synth->Render(Frames(0.2));
        }
        EXPECT_GT(testing_support::Rms(strings[1]), 0.0);
        EXPECT_NE(strings[0], strings[1]);
    }

    std::filesystem::path directory_;
    int fonts_ = 0;
};

// Of two pianos, FluidSynth plays the later; the cut-down font keeps that one.
TEST_F(CutDownSoundFont, OfTwoPianosTheOneFluidSynthPlaysIsKept) {
    const struct {
        const char* what;
        Font font;
    } cases[] = {
        {"two identical pianos",
         {{{"Piano", 0, 0, {PlaysInstrument(0)}},
           {"Piano", 0, 0, {PlaysInstrument(0)}},
           {"Strings", 0, 48, {PlaysInstrument(1)}}},
          {{Plays(0)}, {Plays(1)}},
          2}},
        {"an empty piano first",
         {{{"Empty", 0, 0, {}}, {"Piano", 0, 0, {PlaysInstrument(0)}}, {"Strings", 0, 48, {PlaysInstrument(1)}}},
          {{Plays(0)}, {Plays(1)}},
          2}},
        {"two different pianos, the strings between them",
         {{{"First", 0, 0, {PlaysInstrument(0)}},
           {"Strings", 0, 48, {PlaysInstrument(2)}},
           {"Second", 0, 0, {PlaysInstrument(1)}}},
          {{Plays(0)}, {Plays(1)}, {Plays(2)}},
          3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [lean, whole] = LeanAndWhole(c.font);
        ASSERT_NE(lean, nullptr);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(ExpectTheSameKeys(*lean, *whole), 24);
        ExpectTheCutDownPlayed(*lean, *whole);
    }
}

// Zones left out for the keys and velocity they cannot sound, at the preset and at the
// instrument, with global zones at both; every key sounds as with the whole font.
TEST_F(CutDownSoundFont, EveryPressButtonKeySoundsAsWithTheWholeFont) {
    Font font;
    font.samples = 8;
    font.presets = {
        {"Strings", 0, 48, {PlaysInstrument(2)}},
        {"Piano",
         0,
         0,
         {
             {{Attenuation, 30}},                                                    // global
             PlaysInstrument(0, {{KeyRange, Range(0, 59)}}),                         // below the keys
             PlaysInstrument(1, {{KeyRange, Range(50, 71)}, {VelocityRange, Range(0, 127)}}),
             PlaysInstrument(2, {{VelocityRange, Range(101, 127)}}),                 // too loud
             {{Attenuation, 200}},                                                   // not global: dropped
             PlaysInstrument(0, {{KeyRange, Range(72, 127)}}),
             PlaysInstrument(3, {{Attenuation, 60}, {KeyRange, Range(0, 10)}}),      // range misplaced: ignored
         }},
    };
    font.instruments = {
        {{{Attenuation, 20}},  // global
         Plays(0, {{KeyRange, Range(0, 63)}}),
         Plays(1, {{KeyRange, Range(64, 75)}, {VelocityRange, Range(90, 110)}}),
         Plays(2, {{KeyRange, Range(64, 75)}, {VelocityRange, Range(111, 127)}}),
         Plays(3, {{VelocityRange, Range(0, 99)}}),
         Plays(4, {{KeyRange, Range(76, 127)}})},
        {Plays(6, {{KeyRange, Range(0, 20)}}),
         {{Attenuation, 300}},  // not global, and must not become so when the zone before is left out
         Plays(5, {{KeyRange, Range(60, 65)}}), Plays(6, {{KeyRange, Range(84, 100)}})},
        {Plays(7)},
        {Plays(6, {{VelocityRange, Range(100, 100)}})},
    };
    auto [lean, whole] = LeanAndWhole(font);
    ASSERT_NE(lean, nullptr);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(ExpectTheSameKeys(*lean, *whole), 24);
    ExpectTheCutDownPlayed(*lean, *whole);
}

}  // namespace
}  // namespace varnolet
