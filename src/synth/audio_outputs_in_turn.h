#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_output.h"

namespace varnolet {

class SynthesizerSource;

// What the device can play through, in the order it tries them.
enum class AudioOutputKind { PipeWire, PulseAudio, Jack, Alsa };

// Opens the first of the outputs in turn (PipeWire's own protocol, the PulseAudio
// protocol, then FluidSynth's own JACK and ALSA drivers) that is among allowed and
// answers, all within about 2.5 s of the device's open began. Null when none did, with tried naming each one tried and
// what it said.
// How long FluidSynth's own JACK or ALSA driver is waited for, that long after the
// device's open began: what is left of the open's budget, but never so little that the
// driver is not really tried (after a PulseAudio socket that took its whole wait) nor so
// much that one driver keeps the next from its turn.
std::chrono::milliseconds FallbackDriverWait(std::chrono::milliseconds sinceOpenBegan);

std::unique_ptr<AudioOutput> OpenFirstAudioOutput(const std::shared_ptr<SynthesizerSource>& source,
                                                  const std::vector<AudioOutputKind>& allowed,
                                                  std::chrono::steady_clock::time_point openBegan, std::string* tried);

}  // namespace varnolet
