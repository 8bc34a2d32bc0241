#pragma once

// The synthesizer's sound through a PulseAudio-protocol server: PulseAudio itself, or
// PipeWire through pipewire-pulse. Nothing of libpulse shows here; the output's own
// class is pulse_audio_output.h, for this folder and its tests.

#include <chrono>
#include <memory>
#include <string>

#include "audio/audio_output.h"

namespace varnolet {

// Waits at most wait for the server. Null, with why set to what was tried and what
// went wrong, when no server answered.
std::unique_ptr<AudioOutput> OpenPulseAudioOutput(AudioSource& source, std::chrono::milliseconds wait,
                                                  std::string* why);

}  // namespace varnolet
