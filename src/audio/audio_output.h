#pragma once

// An audio output the synthesizer renders into.
//
// How to use one: the device builds an AudioSource (the synthesizer and the messages
// handed to it) and opens the first output that answers, each implementation through
// its own Open(...), which waits a bounded time. The window's thread then only hands
// messages to the source and calls Wake(); the output's own thread pulls the sound.
// Destroying the output stops its thread before the source may go.
//
// What an output exposes for benchmarks and tests, from any thread:
//   State()     where its state machine stands (AudioOutputState below);
//   Counters()  underflows counted by the server's underflow callback, wakeups of
//               the output's thread, blocks rendered, frames rendered, reconnections.
// PipeWireAudioOutput (pipewire_audio_output.h) and PulseAudioOutput
// (pulse_audio_output.h) sleep while nothing sounds: State() is Idle, and neither wakeups
// nor renders grow. FluidDriverOutput (FluidSynth's own jack
// or alsa driver) renders all the time and is always Sounding.

#include <cstddef>
#include <cstdint>

namespace varnolet {

// What the messages taken at once did: a note that starts or ends is played at once
// rather than after the sound the output has buffered.
struct TakenMessages {
    bool startsANote = false;
    bool endsANote = false;
};

// What an output pulls its sound from. Called on the output's own thread only.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    // What becomes of the sound the source made before the messages it now takes, which
    // would otherwise be played before they take effect (up to a block of the
    // synthesizer's). Silence is dropped either way.
    enum class SoundMadeBefore {
        FadedOut,     // faded into the new sound: an output that plays each render as it comes
        PlayedFirst,  // an output that writes over sound it buffered, fading there itself
    };
    // Applies the messages handed over since the last call. Only the output takes them,
    // and it takes them before every render, so it always knows when a note starts or
    // ends, whichever of its callbacks runs first.
    virtual TakenMessages TakeMessages(SoundMadeBefore earlier) = 0;
    // The next frames, as the messages taken so far make them.
    virtual void RenderInterleaved(float* stereo, std::size_t frames) = 0;
    virtual void RenderPlanar(float* left, float* right, std::size_t frames) = 0;
    // The frames rendered from now on are played at this rate: the server's, when it
    // plays at another than the one the source began with, so nothing is resampled.
    virtual void RenderAtRate(double sampleRate) = 0;
    // Whether any voice still sounds, a release's tail included.
    virtual bool Sounding() const = 0;
    // The output played nothing for a while (its server was away) and plays again:
    // notes released meanwhile are dropped, so their tails do not sound late; keys
    // still held start again, as if pressed now.
    virtual void DropUnheardSound() = 0;
};

enum class AudioOutputState {
    Closed,
    Opening,           // first connection, before the device's open returns
    Idle,              // connected, stream stopped: nothing renders, nothing wakes
    Sounding,          // rendering voices
    Tail,              // the last voice has ended; the buffered sound plays out before stopping
    WaitingForServer,  // the server went away: a short back-off before trying again
    Reconnecting,      // trying again
    Failed,            // the first connection was refused, failed or timed out
};

const char* AudioOutputStateName(AudioOutputState state);

struct AudioOutputCounters {
    std::uint64_t underflows = 0;     // the server ran out of our sound
    std::uint64_t wakeups = 0;        // the output's thread woke for us (a request, a note, a timer)
    std::uint64_t renders = 0;        // blocks rendered
    std::uint64_t framesRendered = 0;
    std::uint64_t reconnections = 0;  // times the server came back
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // What it talks to: "PipeWire", "PulseAudio", "JACK", "ALSA".
    virtual const char* Name() const = 0;
    // A message was handed to the source: if the output sleeps, it starts at once.
    // Called from the window's thread; never blocks.
    virtual void Wake() = 0;
    virtual AudioOutputState State() const = 0;
    virtual AudioOutputCounters Counters() const = 0;
};

}  // namespace varnolet
