/*
 * Finds the first soundfont that both loads and makes a sound, then turns MIDI channel messages
 * into stereo float samples through one FluidSynth synthesizer. Create() walks the candidate
 * paths, building a fresh synthesizer for each and handing the first that passes to the object,
 * which deletes it at the end. After that, Apply() passes messages in and the render methods pull
 * frames out. The render methods also keep count of how far into FluidSynth's current block they
 * have read, because frames already rendered predate any newer message. A caller that wants a
 * message heard at once calls SetAsideRenderedAhead() before Apply(), and the next renders then
 * fade from the old frames to the new.
 */
#include "synth/gm_synthesizer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "audio/cross_fade.h"
#include "synth/fluid_synth_api.h"
#include "platform/heap_reservation.h"
#include "synth/piano_only_sound_font_loader.h"
#include "synth/piano_sound_check.h"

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

void SetWhy(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

// Create() compares each failure with this text to choose its closing advice, so the message and
// the test share one constant.
constexpr const char* NotFound = "not found";
constexpr const char* SilentPiano = "damaged: its piano makes no sound";

// Why a candidate cannot be the soundfont before FluidSynth tries to load it, in words
// a user can act on; empty when it may be one.
std::string PassedOverBeforeLoading(const FluidSynthApi& api, const std::string& path) {
    // The error_code overloads keep the filesystem calls from throwing; a lookup that fails counts
    // as false.
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return NotFound;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
    } else {
        // Copied at once, since building the strings below could change errno.
        const int error = errno;
        return error == EACCES || error == EPERM ? "unreadable: permission denied"
                                                 : std::string("unreadable: ") + std::strerror(error);
    }
    // A directory can be opened for reading on Linux, so passing fopen is not enough to show that
    // the path is a file.
    if (!std::filesystem::is_regular_file(path, ignored) || !api.fluid_is_soundfont(path.c_str())) {
        return "not a SoundFont";
    }
    return {};
}

// The settings are filled in first because new_fluid_synth reads them as it builds the
// synthesizer. The result may be null, and settings stays the caller's to delete either way.
fluid_synth_t* NewSynth(const FluidSynthApi& api, fluid_settings_t* settings, const GmSynthesizer::Options& options) {
    api.fluid_settings_setnum(settings, "synth.sample-rate", options.sampleRate);
    api.fluid_settings_setnum(settings, "synth.gain", options.gain);
    api.fluid_settings_setint(settings, "synth.dynamic-sample-loading", options.dynamicSampleLoading ? 1 : 0);
    api.fluid_settings_setint(settings, "synth.polyphony", options.polyphony);
    api.fluid_settings_setint(settings, "synth.reverb.active", options.effects ? 1 : 0);
    api.fluid_settings_setint(settings, "synth.chorus.active", options.effects ? 1 : 0);
    return api.new_fluid_synth(settings);
}

// The font loaded, and the piano, bank 0 program 0, on the first channel.
bool LoadPiano(const FluidSynthApi& api, fluid_settings_t* settings, fluid_synth_t* synth, const std::string& path,
               bool selectEveryChannel) {
    // Only the piano is played: its tables alone are read, so the font loads in a few
    // milliseconds and a small part of the memory.
    if (!selectEveryChannel) AddPianoOnlySoundFontLoader(api, settings, synth);
    // The last argument asks FluidSynth to reassign the presets of all channels from this font.
    // Without it no channel gets one, so the piano is then selected by hand on channel 0.
    const int font = api.fluid_synth_sfload(synth, path.c_str(), selectEveryChannel ? 1 : 0);
    return font != FLUID_FAILED && (selectEveryChannel || api.fluid_synth_program_select(synth, 0, font, 0, 0) == FLUID_OK);
}

}  // namespace

std::vector<std::string> GmSoundFontCandidates(const FluidSynthApi& api) {
    std::vector<std::string> candidates;
    if (fluid_settings_t* settings = api.new_fluid_settings()) {
        char* builtIn = nullptr;
        // The string belongs to the settings, so it is copied into the list before they are
        // deleted below.
        if (api.fluid_settings_getstr_default(settings, "synth.default-soundfont", &builtIn) == FLUID_OK && builtIn &&
            *builtIn) {
            candidates.emplace_back(builtIn);
        }
        api.delete_fluid_settings(settings);
    }
    for (const char* path : PackagedSoundFonts) {
        // FluidSynth's default may be one of the packaged paths; skipping the repeat keeps a bad
        // font from being tried, and named in the message, twice.
        if (std::find(candidates.begin(), candidates.end(), path) == candidates.end()) candidates.emplace_back(path);
    }
    return candidates;
}

std::unique_ptr<GmSynthesizer> GmSynthesizer::Create(const Options& options, std::string* why) {
    std::string loadError;
    const FluidSynthApi* api = options.api ? options.api : FluidSynthApi::System(&loadError);
    if (!api) {
        SetWhy(why, FluidSynthApi::MissingLibraryMessage(FluidSynthSharedObjectName, loadError));
        return nullptr;
    }

    const std::vector<std::string> candidates = options.soundFonts.empty() ? GmSoundFontCandidates(*api) : options.soundFonts;
    // The synthesizer and the piano's tables take a few MiB in small pieces: on the
    // worker that opens the device, one heap growth instead of some 350.
    ReserveHeap(4 * 1024 * 1024);

    // Each path tried, and why it would not do.
    std::string passedOver;
    // Stays true only while every path failed as not found. One damaged or unreadable font among
    // them clears it, and the message then leaves out the advice to install a package.
    bool onlyNotFound = true;
    for (const std::string& path : candidates) {
        const FluidSynthApi::QuietOnThisThread quiet;
        std::string failure = PassedOverBeforeLoading(*api, path);
        if (failure.empty()) {
            fluid_settings_t* settings = api->new_fluid_settings();
            fluid_synth_t* synth = settings ? NewSynth(*api, settings, options) : nullptr;
            // Ends the whole search, not just this candidate: the font has not been touched yet,
            // so another path would not help.
            if (!synth) {
                if (settings) api->delete_fluid_settings(settings);
                SetWhy(why, "the synthesizer could not start (" + FluidSynthApi::TakeLastError() + ").");
                return nullptr;
            }
            if (!LoadPiano(*api, settings, synth, path, options.selectEveryChannel)) {
                failure = "damaged";
            } else if (!FirstChannelPianoSounds(*api, synth, options.sampleRate)) {
                // Loaded, yet the window would be silent: as damaged as a font that will not load.
                failure = SilentPiano;
            } else {
                return std::unique_ptr<GmSynthesizer>(new GmSynthesizer(*api, settings, synth, path, options.sampleRate));
            }
            // The synthesizer goes before the settings it was made from, and the next candidate
            // starts with nothing left over from this one.
            api->delete_fluid_synth(synth);
            api->delete_fluid_settings(settings);
        }
        onlyNotFound = onlyNotFound && failure == NotFound;
        passedOver += (passedOver.empty() ? "" : "; ") + path + ": " + failure;
    }
    SetWhy(why, "no General MIDI soundfont could be loaded (" + passedOver + ")" +
                    (onlyNotFound ? std::string("; install the Debian package ") + GmSoundFontPackage + "." : "."));
    return nullptr;
}

// Takes ownership of settings and synth. The block size is held to at least 1 because it is used
// as a divisor, and both buffers hold one block of two floats per frame. The count into the block
// can start at 0 because the piano check before this renders whole blocks only.
GmSynthesizer::GmSynthesizer(const FluidSynthApi& api, fluid_settings_t* settings, fluid_synth_t* synth,
                             std::string soundFontPath, double sampleRate)
    : api_(api),
      settings_(settings),
      synth_(synth),
      soundFontPath_(std::move(soundFontPath)),
      sampleRate_(sampleRate),
      blockFrames_(static_cast<std::size_t>(std::max(api.fluid_synth_get_internal_bufsize(synth), 1))),
      discarded_(blockFrames_ * 2),
      setAside_(blockFrames_ * 2) {}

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
            // In MIDI a note-on with velocity 0 is a release, so a note-on that starts no note is
            // sent as a note-off.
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
        // Two 7-bit halves make one 14-bit value, low half first: data1 0 and data2 64 give 64 <<
        // 7 = 8192, the centre, where the pitch is unbent.
        api_.fluid_synth_pitch_bend(synth_, channel, data1 | (data2 << 7));
        break;
    }
}

std::vector<float> GmSynthesizer::Render(std::size_t frames) {
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    RenderPlanar(left.data(), right.data(), frames);
    // Half the sum keeps the mix no louder than the louder side: 0.5 and 0.1 give 0.3.
    for (std::size_t i = 0; i < frames; ++i) left[i] = 0.5F * (left[i] + right[i]);
    return left;
}

void GmSynthesizer::RenderInterleaved(float* stereo, std::size_t frames) {
    // Both channels share one buffer, starting at 0 and 1 with a step of 2, so frame 3 lands at
    // indexes 6 and 7.
    api_.fluid_synth_write_float(synth_, static_cast<int>(frames), stereo, 0, 2, stereo, 1, 2);
    // With blocks of 64 and 20 frames already handed out, 100 more give 120 % 64 = 56, leaving 8
    // rendered ahead.
    intoBlock_ = (intoBlock_ + frames) % blockFrames_;
    FadeFromSetAside(frames, [stereo](std::size_t frame, std::size_t channel) -> float& {
        return stereo[frame * 2 + channel];
    });
}

void GmSynthesizer::RenderPlanar(float* left, float* right, std::size_t frames) {
    api_.fluid_synth_write_float(synth_, static_cast<int>(frames), left, 0, 1, right, 0, 1);
    intoBlock_ = (intoBlock_ + frames) % blockFrames_;
    FadeFromSetAside(frames, [left, right](std::size_t frame, std::size_t channel) -> float& {
        return channel == 0 ? left[frame] : right[frame];
    });
}

// Blends the set-aside frames into the start of what was just rendered; sample(frame, channel)
// hides whether the output is interleaved or planar. A fade may span several renders: with 40
// frames set aside, a render of 16 fades frames 0 to 15, and a following one of 64 fades the
// remaining 24 and leaves its last 40 untouched.
template <typename Sample>
void GmSynthesizer::FadeFromSetAside(std::size_t frames, Sample sample) {
    const std::size_t fade = std::min(frames, setAsideFrames_ - setAsideFaded_);
    for (std::size_t i = 0; i < fade; ++i) {
        const std::size_t into = setAsideFaded_ + i;
        const float weight = CrossFadeWeight(into, setAsideFrames_);
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const float old = setAside_[into * 2 + channel];
            float& fresh = sample(i, channel);
            fresh = old + weight * (fresh - old);
        }
    }
    setAsideFaded_ += fade;
}

void GmSynthesizer::SetAsideRenderedAhead(bool fadeFromSounding) {
    // The outer modulo turns a block fully handed out into 0 instead of a whole block: 20 of 64
    // leaves 44, and 0 leaves 0.
    const std::size_t ahead = (blockFrames_ - intoBlock_) % blockFrames_;
    // A fade still under way keeps going from what it had set aside.
    if (ahead == 0 || setAsideFaded_ < setAsideFrames_) return;
    if (!fadeFromSounding && ActiveVoiceCount() > 0) return;
    // Goes to FluidSynth directly, since RenderInterleaved() would apply the fade; the count is
    // therefore set by hand, and these frames end the block exactly.
    api_.fluid_synth_write_float(synth_, static_cast<int>(ahead), setAside_.data(), 0, 2, setAside_.data(), 1, 2);
    intoBlock_ = 0;
    const bool silent = std::all_of(setAside_.begin(), setAside_.begin() + static_cast<std::ptrdiff_t>(ahead * 2),
                                    [](float value) { return value == 0.0F; });
    // Zero frames means no fade, so silence is dropped and the new block starts at full level.
    setAsideFrames_ = silent ? 0 : ahead;
    setAsideFaded_ = 0;
}

void GmSynthesizer::DiscardRenderedAhead() {
    // Cleared first, so that a pending fade is neither mixed into the discarded frames nor carried
    // into the next real render.
    setAsideFrames_ = setAsideFaded_ = 0;
    const std::size_t ahead = (blockFrames_ - intoBlock_) % blockFrames_;
    if (ahead > 0) RenderInterleaved(discarded_.data(), ahead);
    RenderInterleaved(discarded_.data(), blockFrames_);
}

void GmSynthesizer::SetSampleRate(double sampleRate) {
    if (sampleRate == sampleRate_) return;
    sampleRate_ = sampleRate;
    api_.fluid_synth_set_sample_rate(synth_, static_cast<float>(sampleRate));
    // FluidSynth applies the rate at the next render: one frame here, on the caller's
    // thread, so the render thread's next block finds it done.
    float frame[2];
    // Rendered through the class's own method, so the count into the block stays right; the frame
    // itself is thrown away.
    RenderInterleaved(frame, 1);
}

int GmSynthesizer::ActiveVoiceCount() const { return api_.fluid_synth_get_active_voice_count(synth_); }

}  // namespace varnolet
