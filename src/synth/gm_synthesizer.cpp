#include "synth/gm_synthesizer.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "synth/fluid_synth_api.h"
#include "platform/heap_reservation.h"
#include "synth/piano_only_sound_font_loader.h"

namespace varnolet {
namespace {

using namespace message_kind;

// Where Debian's packages put a General MIDI soundfont: the two alternatives links
// (fluid-soundfont-gm, timgm6mb-soundfont, musescore-general-soundfont* point them at
// their fonts), then the packages' own files.
constexpr const char* PackagedSoundFonts[] = {
    "/usr/share/sounds/sf3/default-GM.sf3",        // alternatives link
    "/usr/share/sounds/sf2/default-GM.sf2",        // alternatives link
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",        // fluid-soundfont-gm
    "/usr/share/sounds/sf2/TimGM6mb.sf2",          // timgm6mb-soundfont
    "/usr/share/sounds/sf3/MuseScore_General.sf3", // musescore-general-soundfont*
};

std::string Joined(std::span<const std::string> paths) {
    std::string joined;
    for (const std::string& path : paths) joined += (joined.empty() ? "" : ", ") + path;
    return joined;
}

void SetWhy(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

}  // namespace

std::optional<std::string> FirstSoundFont(const FluidSynthApi& api, std::span<const std::string> candidates) {
    for (const std::string& path : candidates) {
        // A missing candidate is no error, and FluidSynth is not asked about it.
        std::error_code ignored;
        if (std::filesystem::is_regular_file(path, ignored) && api.fluid_is_soundfont(path.c_str())) return path;
    }
    return std::nullopt;
}

std::optional<std::string> FirstSoundFont(std::span<const std::string> candidates) {
    const FluidSynthApi* api = FluidSynthApi::System();
    return api ? FirstSoundFont(*api, candidates) : std::nullopt;
}

std::vector<std::string> GmSoundFontCandidates(const FluidSynthApi& api) {
    std::vector<std::string> candidates;
    if (fluid_settings_t* settings = api.new_fluid_settings()) {
        char* builtIn = nullptr;
        if (api.fluid_settings_getstr_default(settings, "synth.default-soundfont", &builtIn) == FLUID_OK && builtIn &&
            *builtIn) {
            candidates.emplace_back(builtIn);
        }
        api.delete_fluid_settings(settings);
    }
    for (const char* path : PackagedSoundFonts) {
        if (std::find(candidates.begin(), candidates.end(), path) == candidates.end()) candidates.emplace_back(path);
    }
    return candidates;
}

std::vector<std::string> GmSoundFontCandidates() {
    const FluidSynthApi* api = FluidSynthApi::System();
    return api ? GmSoundFontCandidates(*api) : std::vector<std::string>{};
}

std::unique_ptr<GmSynthesizer> GmSynthesizer::Create(const Options& options, std::string* why) {
    std::string loadError;
    const FluidSynthApi* api = options.api ? options.api : FluidSynthApi::System(&loadError);
    if (!api) {
        SetWhy(why, FluidSynthApi::MissingLibraryMessage(FluidSynthSharedObjectName, loadError));
        return nullptr;
    }

    const std::vector<std::string> candidates =
        options.soundFontPath.empty() ? GmSoundFontCandidates(*api) : std::vector<std::string>{options.soundFontPath};
    std::optional<std::string> soundFont = FirstSoundFont(*api, candidates);
    if (!soundFont) {
        SetWhy(why, "no General MIDI soundfont found (tried " + Joined(candidates) +
                        "); install the Debian package " + GmSoundFontPackage + ".");
        return nullptr;
    }

    // The synthesizer and the piano's tables take a few MiB in small pieces: on the
    // worker that opens the device, one heap growth instead of some 350.
    ReserveHeap(4 * 1024 * 1024);
    fluid_settings_t* settings = api->new_fluid_settings();
    if (!settings) {
        SetWhy(why, "the synthesizer could not start (out of memory).");
        return nullptr;
    }
    api->fluid_settings_setnum(settings, "synth.sample-rate", options.sampleRate);
    api->fluid_settings_setnum(settings, "synth.gain", options.gain);
    api->fluid_settings_setint(settings, "synth.dynamic-sample-loading", options.dynamicSampleLoading ? 1 : 0);
    api->fluid_settings_setint(settings, "synth.polyphony", options.polyphony);

    fluid_synth_t* synth = api->new_fluid_synth(settings);
    if (!synth) {
        api->delete_fluid_settings(settings);
        SetWhy(why, "the synthesizer could not start (" + FluidSynthApi::TakeLastError() + ").");
        return nullptr;
    }
    // Only the piano is played: its tables alone are read, so the font loads in a few
    // milliseconds and a small part of the memory.
    if (!options.selectEveryChannel) AddPianoOnlySoundFontLoader(*api, settings, synth);
    const int font = api->fluid_synth_sfload(synth, soundFont->c_str(), options.selectEveryChannel ? 1 : 0);
    // The piano, bank 0 program 0, on the first channel.
    if (font == FLUID_FAILED || (!options.selectEveryChannel && api->fluid_synth_program_select(synth, 0, font, 0, 0) != FLUID_OK)) {
        api->delete_fluid_synth(synth);
        api->delete_fluid_settings(settings);
        SetWhy(why, "the soundfont " + *soundFont + " could not be loaded (" + FluidSynthApi::TakeLastError() + ").");
        return nullptr;
    }
    return std::unique_ptr<GmSynthesizer>(
        new GmSynthesizer(*api, settings, synth, std::move(*soundFont), options.sampleRate));
}

GmSynthesizer::GmSynthesizer(const FluidSynthApi& api, fluid_settings_t* settings, fluid_synth_t* synth,
                             std::string soundFontPath, double sampleRate)
    : api_(api), settings_(settings), synth_(synth), soundFontPath_(std::move(soundFontPath)), sampleRate_(sampleRate) {}

GmSynthesizer::~GmSynthesizer() {
    api_.delete_fluid_synth(synth_);
    api_.delete_fluid_settings(settings_);
}

bool GmSynthesizer::Apply(const std::uint8_t* message, std::size_t length) {
    const std::optional<ChannelMessage> read = ReadChannelMessage(message, length);
    if (read) Apply(*read);
    return read.has_value();
}

void GmSynthesizer::Apply(const ChannelMessage& message) {
    const int channel = message.Channel();
    const int data1 = message.Data1();
    const int data2 = message.Data2();
    switch (message.Kind()) {
    case NoteOff:
        api_.fluid_synth_noteoff(synth_, channel, data1);
        break;
    case NoteOn:
        if (message.StartsANote()) {
            api_.fluid_synth_noteon(synth_, channel, data1, data2);
        } else {
            api_.fluid_synth_noteoff(synth_, channel, data1);
        }
        break;
    case KeyPressure:
        api_.fluid_synth_key_pressure(synth_, channel, data1, data2);
        break;
    case ControlChange:
        api_.fluid_synth_cc(synth_, channel, data1, data2);
        break;
    case ProgramChange:
        api_.fluid_synth_program_change(synth_, channel, data1);
        break;
    case ChannelPressure:
        api_.fluid_synth_channel_pressure(synth_, channel, data1);
        break;
    case PitchBend:
        api_.fluid_synth_pitch_bend(synth_, channel, data1 | (data2 << 7));
        break;
    }
}

std::vector<float> GmSynthesizer::Render(std::size_t frames) {
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    RenderPlanar(left.data(), right.data(), frames);
    for (std::size_t i = 0; i < frames; ++i) left[i] = 0.5F * (left[i] + right[i]);
    return left;
}

void GmSynthesizer::RenderInterleaved(float* stereo, std::size_t frames) {
    api_.fluid_synth_write_float(synth_, static_cast<int>(frames), stereo, 0, 2, stereo, 1, 2);
}

void GmSynthesizer::RenderPlanar(float* left, float* right, std::size_t frames) {
    api_.fluid_synth_write_float(synth_, static_cast<int>(frames), left, 0, 1, right, 0, 1);
}

int GmSynthesizer::ActiveVoiceCount() const { return api_.fluid_synth_get_active_voice_count(synth_); }

}  // namespace varnolet
