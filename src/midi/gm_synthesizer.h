#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// FluidSynth's own handle types, declared as its header declares them, so users of
// this header need not see FluidSynth.
typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace varnolet {

// The first file of candidates that FluidSynth accepts as a soundfont.
std::optional<std::string> FirstSoundFont(std::span<const std::string> candidates);

// Where the system's General MIDI soundfont may be, most preferred first: FluidSynth's
// own default, then the usual packaged fonts.
std::vector<std::string> GmSoundFontCandidates();

// A General MIDI synthesizer with the system's soundfont loaded and no audio output of
// its own: it answers short MIDI messages as a receiver would, and its sound can be
// pulled block by block.
class GmSynthesizer {
public:
    struct Options {
        // Loads only the samples of the presets in use, so opening is quicker and
        // lighter; a program change then loads its samples in the calling thread.
        bool dynamicSampleLoading = true;
        // Empty: the first of GmSoundFontCandidates() that is a soundfont.
        std::string soundFontPath;
        double sampleRate = 44100.0;
    };

    // Nothing when no soundfont is found or FluidSynth cannot start.
    static std::unique_ptr<GmSynthesizer> Create(const Options& options);
    static std::unique_ptr<GmSynthesizer> Create() { return Create(Options{}); }

    ~GmSynthesizer();
    GmSynthesizer(const GmSynthesizer&) = delete;
    GmSynthesizer& operator=(const GmSynthesizer&) = delete;

    // Plays one short channel message (note on/off, aftertouch, control and program
    // change, channel pressure, pitch bend). Returns false, and changes nothing, for
    // anything that is not one well-formed such message.
    bool Apply(const std::uint8_t* message, std::size_t length);

    // The next frames of sound, left and right mixed to one channel.
    std::vector<float> Render(std::size_t frames);

    int ActiveVoiceCount() const;
    double SampleRate() const { return sampleRate_; }
    const std::string& SoundFontPath() const { return soundFontPath_; }

    // For an audio driver of the same process to play this synthesizer.
    fluid_settings_t* Settings() const { return settings_; }
    fluid_synth_t* Synth() const { return synth_; }

private:
    GmSynthesizer(fluid_settings_t* settings, fluid_synth_t* synth, std::string soundFontPath, double sampleRate);

    fluid_settings_t* settings_;
    fluid_synth_t* synth_;
    std::string soundFontPath_;
    double sampleRate_;
};

}  // namespace varnolet
