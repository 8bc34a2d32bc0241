#pragma once

// The synthesizer's sound through PipeWire's own protocol. Nothing of libpipewire shows
// here; the output's own class is pipewire_audio_output.h, for this folder and its tests.

#include <chrono>
#include <memory>
#include <string>

#include "audio/audio_output.h"

namespace varnolet {

// Waits at most wait for the server; with no PipeWire socket, returns at once. Null,
// with why set to what was tried and what went wrong, when no server answered.
std::unique_ptr<AudioOutput> OpenPipeWireOutput(AudioSource& source, std::chrono::milliseconds wait,
                                                std::string* why);

}  // namespace varnolet
