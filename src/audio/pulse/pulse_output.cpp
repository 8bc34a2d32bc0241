/*
 * Opens the output with the caller's wait as its open timeout and default settings otherwise,
 * returned as the base type.
 */
#include "audio/pulse/pulse_output.h"

#include "audio/pulse/pulse_audio_output.h"

namespace varnolet {

std::unique_ptr<AudioOutput> OpenPulseAudioOutput(AudioSource& source, std::chrono::milliseconds wait,
                                                  std::string* why) {
    PulseAudioOutput::Settings settings;
    settings.timing.openTimeout = wait;
    return PulseAudioOutput::Open(source, settings, why);
}

}  // namespace varnolet
