// How long a press and a release take from the tracker's handler until the message is
// in the synthesizer, in microseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "synth/synthesizer_midi_library.h"
#include "synthesizer_only_library.h"
#include "tracker/press_tracker.h"
#include "clock/steady_tick_source.h"

namespace varnolet::bench {
namespace {

using Clock = std::chrono::steady_clock;

class FixedSelection final : public PitchSelection {
public:
    std::optional<int> SelectedPosition() const override { return 9; }  // A4, key 69
    int LastSelectedPosition() const override { return 9; }
};

class KeptLabel final : public ValueLabel {
public:
    void SetCaption(const std::string& text) override { caption = text; }
    std::string caption;
};

class KeptArea final : public OutputArea {
public:
    void Clear() override { text.clear(); }
    void Print(const std::string& line) override { text += line + "\r\n"; }
    std::string text;
};

// The tracker as the window holds it after start-up.
struct Desk {
    explicit Desk(MidiIoLibrary& library) : tracker(ticks, library, selection, label, area) {
        tracker.Port().Open();
        tracker.SetTempo(PressTracker::DefaultTempo);
        tracker.StartClock();
    }
    ~Desk() { tracker.Port().Close(); }
    SteadyTickSource ticks;
    FixedSelection selection;
    KeptLabel label;
    KeptArea area;
    PressTracker tracker;
};

enum class Half { Press, Release };

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Only one half of each press/release cycle is timed. In between, the note is held and
// then rests long enough for its release to fade, as under a hand: the synthesizer is
// rendered (or the audio thread plays) meanwhile, so voices come and go as in use.
template <typename Hold, typename Rest>
void TimeHalf(benchmark::State& state, Desk& desk, Half timed, Hold hold, Rest rest) {
    for (auto _ : state) {
        auto start = Clock::now();
        desk.tracker.OnPress();
        if (timed == Half::Press) state.SetIterationTime(SecondsSince(start));
        hold();
        start = Clock::now();
        desk.tracker.OnRelease();
        if (timed == Half::Release) state.SetIterationTime(SecondsSince(start));
        rest();
    }
    benchmark::DoNotOptimize(desk.area.text.data());
    benchmark::DoNotOptimize(desk.label.caption.data());
}

void WithoutAudioServer(benchmark::State& state, Half timed) {
    SynthesizerOnlyLibrary library;
    Desk desk(library);
    GmSynthesizer* synthesizer = library.Synthesizer();
    if (!synthesizer) {
        state.SkipWithError("no General MIDI soundfont");
        return;
    }
    const auto render = [synthesizer](double seconds) {
        benchmark::DoNotOptimize(synthesizer->Render(static_cast<std::size_t>(seconds * synthesizer->SampleRate())));
    };
    TimeHalf(state, desk, timed, [&] { render(0.1); }, [&] { render(1.0); });
}

// The real device: the audio thread renders and competes for the synthesizer's lock.
void ThroughAudioServer(benchmark::State& state, Half timed) {
    SynthesizerMidiLibrary library;
    Desk desk(library);
    if (!desk.tracker.Port().IsOpen()) {
        state.SkipWithError("the device did not open: no audio server reachable");
        return;
    }
    using std::chrono::milliseconds;
    TimeHalf(state, desk, timed, [] { std::this_thread::sleep_for(milliseconds(20)); },
             [] { std::this_thread::sleep_for(milliseconds(200)); });
}

void BM_PressToSynthesizer(benchmark::State& state) { WithoutAudioServer(state, Half::Press); }
void BM_ReleaseThroughJudgementAndTexts(benchmark::State& state) { WithoutAudioServer(state, Half::Release); }
void BM_PressToSynthesizerPlaying(benchmark::State& state) { ThroughAudioServer(state, Half::Press); }
void BM_ReleaseToSynthesizerPlaying(benchmark::State& state) { ThroughAudioServer(state, Half::Release); }

BENCHMARK(BM_PressToSynthesizer)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReleaseThroughJudgementAndTexts)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PressToSynthesizerPlaying)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReleaseToSynthesizerPlaying)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnolet::bench
