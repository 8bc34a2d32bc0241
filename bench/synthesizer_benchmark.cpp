// What opening the synthesizer costs (time and memory), with and without loading
// samples on demand, the part of it that checks the piano sounds, and how long a released note goes on being heard.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "synth/synthesizer_midi_library.h"
#include "synth/fluid_driver_output.h"
#include "synth/gm_synthesizer.h"
#include "synth/piano_sound_check.h"
#include "midi/midi_out_port.h"
#include "resident_figures.h"

namespace varnolet::bench {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

GmSynthesizer::Options OptionsFor(const benchmark::State& state) {
    GmSynthesizer::Options options;
    options.dynamicSampleLoading = state.range(0) != 0;
    options.sampleRate = OutputSampleRate;
    return options;
}

bool Apply(GmSynthesizer& synthesizer, std::initializer_list<std::uint8_t> message) {
    return synthesizer.Apply(message.begin(), message.size());
}

// Soundfont load, warm file cache.
void BM_OpenSynthesizer(benchmark::State& state) {
    const GmSynthesizer::Options options = OptionsFor(state);
    for (auto _ : state) {
        const auto start = Clock::now();
        auto synthesizer = GmSynthesizer::Create(options);
        state.SetIterationTime(SecondsSince(start));
        if (!synthesizer) {
            state.SkipWithError("no General MIDI soundfont");
            return;
        }
    }
    state.SetLabel(GmSynthesizer::Create(options)->SoundFontPath());
}

// Resident memory before and after one open, in a fresh process each time: memory freed
// by an earlier open would stay with the allocator and blur the figure (and FluidSynth's
// loader threads do not survive a fork, so the process is started anew).
void BM_ResidentMemoryAfterOpen(benchmark::State& state) {
    const std::string command = "/proc/" + std::to_string(getpid()) + "/exe " + std::string(ResidentFiguresOption) +
                                " " + std::to_string(state.range(0));
    double before = 0.0;
    double after = 0.0;
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        double figures[2] = {0.0, -1.0};
        const int read = child ? std::fscanf(child, "%lf %lf", &figures[0], &figures[1]) : 0;
        if (child) pclose(child);
        if (read != 2 || figures[1] < 0.0) {
            state.SkipWithError("the child could not open the synthesizer");
            return;
        }
        before += figures[0];
        after += figures[1];
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rss_before_MiB"] = before / n;
    state.counters["rss_after_open_MiB"] = after / n;
    state.counters["rss_added_MiB"] = (after - before) / n;
}

// With samples loaded on demand, does the first press wait for a load? Timed: the first
// note-on after opening. Counters: a later note-on, and a program change to a preset not
// yet loaded (which the program never sends).
void BM_FirstNoteOnAfterOpen(benchmark::State& state) {
    const GmSynthesizer::Options options = OptionsFor(state);
    double laterNoteOn = 0.0;
    double programChange = 0.0;
    for (auto _ : state) {
        auto synthesizer = GmSynthesizer::Create(options);
        if (!synthesizer) {
            state.SkipWithError("no General MIDI soundfont");
            return;
        }
        auto start = Clock::now();
        Apply(*synthesizer, {0x90, 69, 100});
        state.SetIterationTime(SecondsSince(start));
        benchmark::DoNotOptimize(synthesizer->Render(FluidDriverOutput::Settings{}.periodSize));

        Apply(*synthesizer, {0x90, 69, 0});
        start = Clock::now();
        Apply(*synthesizer, {0x90, 72, 100});
        laterNoteOn += SecondsSince(start);

        start = Clock::now();
        Apply(*synthesizer, {0xC1, 25});  // steel-string guitar
        programChange += SecondsSince(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["later_note_on_us"] = laterNoteOn / n * 1e6;
    state.counters["program_change_us"] = programChange / n * 1e6;
}

// The device as the program opens it, audio driver included.
void BM_OpenDevice(benchmark::State& state) {
    double closing = 0.0;
    double residentAfter = 0.0;
    for (auto _ : state) {
        SynthesizerMidiLibrary library;
        const auto start = Clock::now();
        const MidiOutHandle handle = library.OpenA(MidiOutDeviceName);
        state.SetIterationTime(SecondsSince(start));
        if (handle == 0) {
            state.SkipWithError("the device did not open: no audio server reachable");
            return;
        }
        residentAfter += ResidentMiB();
        const auto closeStart = Clock::now();
        library.Close(handle);
        closing += SecondsSince(closeStart);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["close_ms"] = closing / n * 1e3;
    state.counters["rss_after_open_MiB"] = residentAfter / n;
}

// The check that the loaded piano sounds, part of every open: middle C played off-line
// until a block sounds, then cut off. The figure of a piano that sounds (it stops at its
// first block); a silent one renders its 50 ms of blocks with no voice to mix.
void BM_PianoSoundCheck(benchmark::State& state) {
    GmSynthesizer::Options options;
    options.sampleRate = OutputSampleRate;
    const auto synthesizer = GmSynthesizer::Create(options);
    if (!synthesizer) {
        state.SkipWithError("no General MIDI soundfont");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool sounds = FirstChannelPianoSounds(synthesizer->Api(), synthesizer->Synth(), synthesizer->SampleRate());
        state.SetIterationTime(SecondsSince(start));
        if (!sounds) {
            state.SkipWithError("the piano made no sound");
            return;
        }
    }
}

// How long a note goes on being heard after its release: from the release until the
// level (RMS over 5 ms) is 40 dB below the held note's loudest, with the reverb and
// chorus on and off (the program plays dry), for the lowest and the highest key.
void BM_ReleaseTail(benchmark::State& state) {
    GmSynthesizer::Options options;
    options.sampleRate = OutputSampleRate;
    options.effects = state.range(0) != 0;
    const auto key = static_cast<std::uint8_t>(state.range(1));
    auto synthesizer = GmSynthesizer::Create(options);
    if (!synthesizer) {
        state.SkipWithError("no General MIDI soundfont");
        return;
    }
    const auto frames = [&](double seconds) { return static_cast<std::size_t>(seconds * options.sampleRate); };
    const std::size_t window = frames(0.005);
    const auto levels = [&](const std::vector<float>& sound) {
        std::vector<double> found;
        for (std::size_t start = 0; start + window <= sound.size(); start += window) {
            double power = 0;
            for (std::size_t i = start; i < start + window; ++i) power += double(sound[i]) * sound[i];
            found.push_back(std::sqrt(power / double(window)));
        }
        return found;
    };
    double tailMs = 0;
    for (auto _ : state) {
        Apply(*synthesizer, {0x90, key, 100});
        const std::vector<double> held = levels(synthesizer->Render(frames(0.5)));
        Apply(*synthesizer, {0x90, key, 0});
        const std::vector<double> after = levels(synthesizer->Render(frames(3.0)));
        const double loudest = *std::max_element(held.begin(), held.end());
        const auto quiet = std::find_if(after.begin(), after.end(), [&](double level) { return level < loudest * 0.01; });
        tailMs = static_cast<double>(quiet - after.begin()) * 5.0;
        synthesizer->Render(frames(3.0));  // nothing left for the next round
    }
    state.counters["tail_ms_to_minus_40dB"] = tailMs;
}

BENCHMARK(BM_OpenSynthesizer)->ArgName("dynamic")->Arg(0)->Arg(1)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentMemoryAfterOpen)->ArgName("dynamic")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstNoteOnAfterOpen)->ArgName("dynamic")->Arg(0)->Arg(1)->UseManualTime()->Iterations(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PianoSoundCheck)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenDevice)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleaseTail)->ArgNames({"effects", "key"})->ArgsProduct({{0, 1}, {60, 83}})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int PrintResidentFigures(bool dynamicSampleLoading) {
    GmSynthesizer::Options options;
    options.dynamicSampleLoading = dynamicSampleLoading;
    options.sampleRate = OutputSampleRate;
    const double before = ResidentMiB();
    const auto synthesizer = GmSynthesizer::Create(options);
    std::printf("%f %f\n", before, synthesizer ? ResidentMiB() : -1.0);
    return synthesizer ? 0 : 1;
}
}  // namespace varnolet::bench
