/*
 * Opens the PipeWire output with default settings except the open timeout, which takes the
 * caller's wait, and returns it as a plain AudioOutput.
 */
#include "audio/pipewire/pipewire_output.h"

#include "audio/pipewire/pipewire_audio_output.h"

namespace varnolet {

std::unique_ptr<AudioOutput> OpenPipeWireOutput(AudioSource& source, std::chrono::milliseconds wait,
                                                std::string* why) {
    PipeWireAudioOutput::Settings settings;
    settings.timing.openTimeout = wait;
    return PipeWireAudioOutput::Open(source, settings, why);
}

}  // namespace varnolet
