/*
 * Finds a soundfont, loads it into a FluidSynth synthesizer, turns raw MIDI bytes into calls on it
 * and mixes its sound to mono. Creation goes from candidate paths to the first usable font, then
 * settings, synthesizer and font loading, and gives up with null at the first step that fails. An
 * object therefore always holds both FluidSynth handles. Messages and rendering work on the same
 * synthesizer, so what is applied is heard in the blocks rendered afterwards.
 */
#include "midi/gm_synthesizer.h"

#include <fluidsynth.h>

#include <filesystem>
#include <mutex>
#include <utility>

namespace varnolet {
namespace {

// FluidSynth chatters about every driver, soundfont and setting it touches; only
// warnings and errors are worth a user's terminal.
void QuietFluidSynthLog() {
    static std::once_flag once;
    // FluidSynth's log functions are process-wide, so setting them once is enough, whichever
    // caller comes first. A null function discards that level.
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    });
}

constexpr std::uint8_t NoteOff = 0x80;
constexpr std::uint8_t NoteOn = 0x90;
constexpr std::uint8_t KeyPressure = 0xA0;
constexpr std::uint8_t ControlChange = 0xB0;
constexpr std::uint8_t ProgramChange = 0xC0;
constexpr std::uint8_t ChannelPressure = 0xD0;
constexpr std::uint8_t PitchBend = 0xE0;

}  // namespace

std::optional<std::string> FirstSoundFont(std::span<const std::string> candidates) {
    for (const std::string& path : candidates) {
        // Asked about a missing file, FluidSynth logs an error; a missing candidate is no error.
        std::error_code ignored;
        // With the error_code overload a path that cannot be examined gives false instead of
        // throwing, and the search moves on.
        if (std::filesystem::is_regular_file(path, ignored) && fluid_is_soundfont(path.c_str())) return path;
    }
    return std::nullopt;
}

std::vector<std::string> GmSoundFontCandidates() {
    QuietFluidSynthLog();
    std::vector<std::string> candidates;
    if (fluid_settings_t* settings = new_fluid_settings()) {
        char* builtIn = nullptr;
        // The string handed back belongs to the settings, so it is copied into the list before
        // they are deleted.
        if (fluid_settings_getstr_default(settings, "synth.default-soundfont", &builtIn) == FLUID_OK && builtIn &&
            *builtIn) {
            candidates.emplace_back(builtIn);
        }
        delete_fluid_settings(settings);
    }
    // Order is preference. Nothing is checked here, so paths may be missing or repeat the built-in
    // default.
    for (const char* path : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                             "/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/soundfonts/default.sf2",
                             "/usr/share/soundfonts/FluidR3_GM.sf2"}) {
        candidates.emplace_back(path);
    }
    return candidates;
}

std::unique_ptr<GmSynthesizer> GmSynthesizer::Create(const Options& options) {
    QuietFluidSynthLog();
    std::optional<std::string> soundFont;
    if (options.soundFontPath.empty()) {
        const std::vector<std::string> candidates = GmSoundFontCandidates();
        soundFont = FirstSoundFont(candidates);
    } else {
        const std::string candidates[] = {options.soundFontPath};
        soundFont = FirstSoundFont(candidates);
    }
    if (!soundFont) return nullptr;

    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return nullptr;
    // Set before the synthesizer is made, as it takes its sample rate from the settings at
    // creation.
    fluid_settings_setnum(settings, "synth.sample-rate", options.sampleRate);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", options.dynamicSampleLoading ? 1 : 0);

    fluid_synth_t* synth = new_fluid_synth(settings);
    if (!synth) {
        delete_fluid_settings(settings);
        return nullptr;
    }
    // The final 1 has the channels' presets assigned again from the newly loaded font.
    if (fluid_synth_sfload(synth, soundFont->c_str(), 1) == FLUID_FAILED) {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it. Both handles now belong to the
    // object.
    return std::unique_ptr<GmSynthesizer>(
        new GmSynthesizer(settings, synth, std::move(*soundFont), options.sampleRate));
}

GmSynthesizer::GmSynthesizer(fluid_settings_t* settings, fluid_synth_t* synth, std::string soundFontPath,
                             double sampleRate)
    : settings_(settings), synth_(synth), soundFontPath_(std::move(soundFontPath)), sampleRate_(sampleRate) {}

GmSynthesizer::~GmSynthesizer() {
    // The synthesizer goes first because it still refers to the settings.
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

bool GmSynthesizer::Apply(const std::uint8_t* message, std::size_t length) {
    if (message == nullptr || length == 0) return false;
    const std::uint8_t status = message[0];
    // Running status and system messages have no place on this path.
    if (status < 0x80 || status >= 0xF0) return false;
    const std::uint8_t kind = status & 0xF0;
    // Program change and channel pressure carry one data byte: C0 05 is complete at two bytes,
    // while 90 3C 40 needs three.
    const std::size_t expectedLength = (kind == ProgramChange || kind == ChannelPressure) ? 2 : 3;
    if (length != expectedLength) return false;
    for (std::size_t i = 1; i < length; ++i) {
        if (message[i] >= 0x80) return false;
    }

    const int channel = status & 0x0F;
    const int data1 = message[1];
    // A two-byte message has no third byte to read.
    const int data2 = length == 3 ? message[2] : 0;
    switch (kind) {
    case NoteOff:
        fluid_synth_noteoff(synth_, channel, data1);
        break;
    case NoteOn:
        // A note-on at velocity 0 ends the note, as every receiver reads it.
        if (data2 == 0) {
            fluid_synth_noteoff(synth_, channel, data1);
        } else {
            fluid_synth_noteon(synth_, channel, data1, data2);
        }
        break;
    case KeyPressure:
        fluid_synth_key_pressure(synth_, channel, data1, data2);
        break;
    case ControlChange:
        fluid_synth_cc(synth_, channel, data1, data2);
        break;
    case ProgramChange:
        fluid_synth_program_change(synth_, channel, data1);
        break;
    case ChannelPressure:
        fluid_synth_channel_pressure(synth_, channel, data1);
        break;
    case PitchBend:
        // The low seven bits come first: data bytes 00 40 give 0 | (64 << 7) = 8192, the centre of
        // the range 0 to 16383.
        fluid_synth_pitch_bend(synth_, channel, data1 | (data2 << 7));
        break;
    }
    // True means the message was well formed; FluidSynth's own result codes are not consulted.
    return true;
}

std::vector<float> GmSynthesizer::Render(std::size_t frames) {
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    fluid_synth_write_float(synth_, static_cast<int>(frames), left.data(), 0, 1, right.data(), 0, 1);
    // Averaging keeps the mix within the louder side's peak: 0.8 and 0.4 give 0.6. The left buffer
    // is reused for the result.
    for (std::size_t i = 0; i < frames; ++i) left[i] = 0.5F * (left[i] + right[i]);
    return left;
}

int GmSynthesizer::ActiveVoiceCount() const { return fluid_synth_get_active_voice_count(synth_); }

}  // namespace varnolet
