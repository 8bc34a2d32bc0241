#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/sample_rate.h"
#include "midi/channel_message.h"

// FluidSynth's own handle types, declared as its header declares them, so users of
// this header need not see FluidSynth.
typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace varnolet {

struct FluidSynthApi;

// Where the system's General MIDI soundfont may be, most preferred first: FluidSynth's
// own default, then wherever Debian's soundfont packages put theirs.
std::vector<std::string> GmSoundFontCandidates(const FluidSynthApi& api);

// What a user installs when none of the candidates is there.
inline constexpr const char* GmSoundFontPackage = "fluid-soundfont-gm";

// A General MIDI synthesizer with the system's soundfont loaded and no audio output of
// its own: it answers short MIDI messages as a receiver would, and its sound can be
// pulled block by block.
class GmSynthesizer {
public:
    // The loudest held note of the press button's 24 keys at velocity 100 peaks at
    // about -7 dBFS with FluidR3_GM (-9 to -10 with TimGM6mb or MuseScore General):
    // loud enough beside other programs, with room before any key clips.
    static constexpr double DefaultGain = 2.0;

    struct Options {
        // Null: the process's FluidSynth, loaded on first use.
        const FluidSynthApi* api = nullptr;
        // Loads only the samples of the presets in use, so opening is quicker and
        // lighter; a program change then loads its samples in the calling thread.
        bool dynamicSampleLoading = true;
        // Only the piano on the first channel is ever played, so only it is selected
        // and loaded; true gives every channel its General MIDI preset, as a full
        // receiver would.
        bool selectEveryChannel = false;
        // Tried in order until one loads. Empty: GmSoundFontCandidates(api).
        std::vector<std::string> soundFonts;
        double sampleRate = OutputSampleRate;
        // Voices sounding at once. One key sounds at a time (two voices: the piano's
        // samples are stereo), with the release tails of the last few under it: 32
        // leaves room to spare, and past it FluidSynth ends the oldest, quietest tail.
        // Each voice of the pool (256 by default) costs memory whether it sounds or not.
        int polyphony = 32;
        double gain = DefaultGain;
        // Reverb and chorus. Off: a learner judges lengths by ear, and the piano's own
        // release ends a note far sooner than the reverb's tail; nor is anything left
        // in the effects to play stale sound after the voices are stopped.
        bool effects = false;
    };

    // Nothing when FluidSynth cannot be loaded, no soundfont loads or FluidSynth cannot
    // start; why then says which, in words a user can act on: for a soundfont, each
    // path tried and why it would not do (not found, unreadable, not a SoundFont,
    // damaged, or a piano that loads and makes no sound).
    static std::unique_ptr<GmSynthesizer> Create(const Options& options, std::string* why = nullptr);
    static std::unique_ptr<GmSynthesizer> Create() { return Create(Options{}); }

    ~GmSynthesizer();
    GmSynthesizer(const GmSynthesizer&) = delete;
    GmSynthesizer& operator=(const GmSynthesizer&) = delete;

    // Plays one short channel message. Returns false, and changes nothing, for anything
    // that is not one well-formed such message.
    bool Apply(const std::uint8_t* message, std::size_t length);
    void Apply(const ChannelMessage& message);

    // The next frames of sound, left and right mixed to one channel.
    std::vector<float> Render(std::size_t frames);
    // The next frames of sound, left and right interleaved.
    void RenderInterleaved(float* stereo, std::size_t frames);
    // The next frames of sound into two separate channels.
    void RenderPlanar(float* left, float* right, std::size_t frames);

    // FluidSynth renders whole blocks of 64 frames and hands out the rest of the last one
    // at the next render: sound made before any message applied since. This renders that
    // rest into nothing, and one block more, so that what was applied has taken effect (a
    // voice stopped no longer counts as active) and the next render starts a fresh block.
    void DiscardRenderedAhead();
    // Called before messages are applied: what is left of the last block, made before
    // them, would otherwise be heard first (up to a block, 1.3 ms at 48 kHz) and put
    // their sound off by as much. When it is silent it is dropped; when a voice sounds
    // and fadeFromSounding, it is set aside, and the next frames rendered, the new block
    // with the messages in effect, are faded in from it over its length; otherwise it
    // is left to play first.
    void SetAsideRenderedAhead(bool fadeFromSounding);

    int ActiveVoiceCount() const;
    double SampleRate() const { return sampleRate_; }
    // Renders for that rate from the next block on: what an output's server plays at.
    void SetSampleRate(double sampleRate);
    const std::string& SoundFontPath() const { return soundFontPath_; }
    const FluidSynthApi& Api() const { return api_; }

    // For an audio driver of the same process to play this synthesizer.
    fluid_settings_t* Settings() const { return settings_; }
    fluid_synth_t* Synth() const { return synth_; }

private:
    GmSynthesizer(const FluidSynthApi& api, fluid_settings_t* settings, fluid_synth_t* synth,
                  std::string soundFontPath, double sampleRate);

    const FluidSynthApi& api_;
    fluid_settings_t* settings_;
    fluid_synth_t* synth_;
    std::string soundFontPath_;
    double sampleRate_;
    std::size_t blockFrames_;
    std::size_t intoBlock_ = 0;  // frames handed out of FluidSynth's last block
    std::vector<float> discarded_;  // what DiscardRenderedAhead() renders, so it never allocates
    // The rest of a block set aside by SetAsideRenderedAhead(), interleaved, and how much
    // of it the next renders still fade from.
    std::vector<float> setAside_;
    std::size_t setAsideFrames_ = 0;
    std::size_t setAsideFaded_ = 0;

    template <typename Sample>
    void FadeFromSetAside(std::size_t frames, Sample sample);
};

}  // namespace varnolet
