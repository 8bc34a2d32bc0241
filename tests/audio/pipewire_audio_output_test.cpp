// The PipeWire output over a fake of libpipewire (fake_pipewire_api.h): that silence
// leaves the stream out of the graph, that a press and a release are heard in the
// graph's next cycle, what a lost server leaves behind when it is back, how an open
// fails, and how the quantum grows after late cycles and comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/pipewire/pipewire_audio_output.h"
#include "fake_pipewire_api.h"
#include "level_source.h"

namespace varnolet {
namespace {

using std::chrono::milliseconds;
using testing_support::FakePipeWireApi;
using testing_support::Held;
using testing_support::LevelSource;
using testing_support::Tail;
using testing_support::TailFrames;

constexpr std::size_t Quantum = 64;
constexpr milliseconds Linger(700);

bool All(const std::vector<float>& sound, float level) {
    return std::all_of(sound.begin(), sound.end(), [&](float sample) { return sample == level; });
}

class PipeWireAudioOutputTest : public testing::Test {
protected:
    void SetUp() override {
        settings_.latency = StreamBufferSize::Sizes{64, 512, 0, milliseconds(300)};
        settings_.linger = Linger;
        std::string why;
        output_ = PipeWireAudioOutput::Open(fake_.Api(), source_, settings_, &why);
        ASSERT_NE(output_, nullptr) << why;
        ASSERT_EQ(output_->State(), AudioOutputState::Idle);
    }

    // A message handed over from the window's thread, and the thread loop's turn.
    void Press() {
        source_.Press();
        output_->Wake();
        fake_.DeliverEvents();
    }
    void Release() {
        source_.Release();
        output_->Wake();
        fake_.DeliverEvents();
    }
    void Cycles(std::size_t frames) {
        for (std::size_t played = 0; played < frames; played += Quantum) fake_.Cycle(Quantum);
    }
    // Plays the release's tail and the silence after it until the stream stops.
    void PlayUntilIdle() {
        Cycles(TailFrames + settings_.timing.tailFrames + Quantum);
        ASSERT_EQ(output_->State(), AudioOutputState::Idle);
        fake_.DeliverEvents();
    }
    // ... and the while the stream stays in the graph after it, until it leaves.
    void PlayUntilOutOfTheGraph() {
        PlayUntilIdle();
        ASSERT_TRUE(fake_.Active()) << "it stays in the graph a while";
        ASSERT_TRUE(fake_.TimerArmed());
        EXPECT_EQ(fake_.TimerDelay(), Linger);
        fake_.FireTimer();
        fake_.DeliverEvents();
    }

    FakePipeWireApi fake_;
    LevelSource source_;
    PipeWireAudioOutput::Settings settings_;
    std::unique_ptr<PipeWireAudioOutput> output_;
};

TEST_F(PipeWireAudioOutputTest, SilenceLeavesTheGraphAndEachNoteIsHeardInTheNextCycle) {
    for (int note = 0; note < 2; ++note) {
        SCOPED_TRACE(note == 0 ? "the first note" : "a note after the stream stopped");
        // Silent: the graph runs without the stream, which neither renders nor wakes.
        ASSERT_FALSE(fake_.Active());
        const AudioOutputCounters idle = output_->Counters();
        const int processCalls = fake_.ProcessCalls();
        Cycles(4096);
        EXPECT_EQ(fake_.ProcessCalls(), processCalls);
        EXPECT_EQ(output_->Counters().wakeups, idle.wakeups);
        EXPECT_EQ(output_->Counters().renders, idle.renders);

        Press();
        EXPECT_TRUE(fake_.Active());
        EXPECT_EQ(fake_.Latency(), "64/48000") << "a short quantum while the note sounds, at the graph's rate";
        EXPECT_EQ(source_.rate, 48000.0);
        EXPECT_EQ(source_.framesBeforeRate, 0U) << "nothing rendered at a rate the graph does not run at";
        fake_.Cycle(Quantum);
        EXPECT_TRUE(All(fake_.HeardLast(Quantum), Held)) << "the press is heard in the next cycle";
        Cycles(1024);

        source_.Release();
        output_->Wake();  // the data thread takes the release before its next render
        fake_.Cycle(Quantum);
        EXPECT_TRUE(All(fake_.HeardLast(Quantum), Tail)) << "the release is heard in the next cycle";
        PlayUntilIdle();
        EXPECT_TRUE(fake_.Active()) << "the tail played out: the stream stays a while";
        EXPECT_EQ(fake_.Latency(), "64/48000") << "at the short quantum, so the graph keeps it";
        const int renders = static_cast<int>(output_->Counters().renders);
        Cycles(1024);
        EXPECT_TRUE(All(fake_.HeardLast(1024), 0.0F)) << "silent meanwhile";
        EXPECT_EQ(static_cast<int>(output_->Counters().renders), renders) << "and nothing rendered";
        fake_.FireTimer();
        fake_.DeliverEvents();
        EXPECT_FALSE(fake_.Active()) << "the while over: the stream left the graph";
        EXPECT_EQ(fake_.Latency(), "1024/48000") << "the short quantum given back";
    }
}

// The tail has played out and the data thread has asked the loop to stop the stream,
// when a press comes: the stream stays in the graph and the note sounds in the next cycle.
TEST_F(PipeWireAudioOutputTest, PressAsTheStreamStopsKeepsItPlaying) {
    Press();
    Cycles(512);
    Release();
    Cycles(TailFrames + settings_.timing.tailFrames + Quantum);
    ASSERT_EQ(output_->State(), AudioOutputState::Idle);
    ASSERT_TRUE(fake_.Active()) << "the loop has not stopped it yet";

    source_.Press();
    output_->Wake();
    fake_.DeliverEvents();  // the stop, then the wake-up
    EXPECT_TRUE(fake_.Active());
    EXPECT_EQ(fake_.Deactivations(), 0) << "not taken out of the graph and back";
    EXPECT_EQ(output_->State(), AudioOutputState::Sounding);
    fake_.Cycle(Quantum);
    EXPECT_TRUE(All(fake_.HeardLast(Quantum), Held));
}

// A press while the stream stays in the graph after a note: heard in the next cycle,
// without leaving the graph and joining it again; the stream leaves only after the while
// that follows the new note's tail.
TEST_F(PipeWireAudioOutputTest, PressWhileTheStreamLingersPlaysInTheNextCycle) {
    Press();
    Cycles(512);
    Release();
    PlayUntilIdle();
    ASSERT_TRUE(fake_.Active());

    Press();
    EXPECT_EQ(output_->State(), AudioOutputState::Sounding);
    EXPECT_FALSE(fake_.TimerArmed()) << "the while is called off";
    fake_.Cycle(Quantum);
    EXPECT_TRUE(All(fake_.HeardLast(Quantum), Held));
    EXPECT_EQ(fake_.Deactivations(), 0);
    Release();
    PlayUntilOutOfTheGraph();
    EXPECT_FALSE(fake_.Active());
    EXPECT_EQ(fake_.Deactivations(), 1);
    EXPECT_EQ(fake_.Latency(), "1024/48000");
}

// The same press, but the graph's next cycle comes before the thread loop has woken for
// it (a busy or sleeping core): the cycle takes the press itself and plays it, and the
// loop, when it runs, only calls off the while.
TEST_F(PipeWireAudioOutputTest, PressWhileTheStreamLingersIsPlayedByTheNextCycleBeforeTheLoopWakes) {
    Press();
    Cycles(512);
    Release();
    PlayUntilIdle();
    ASSERT_TRUE(fake_.TimerArmed());

    source_.Press();
    output_->Wake();  // the loop has not run yet
    fake_.Cycle(Quantum);
    EXPECT_TRUE(All(fake_.HeardLast(Quantum), Held)) << "heard in the very next cycle";
    EXPECT_EQ(output_->State(), AudioOutputState::Sounding);
    fake_.DeliverEvents();
    EXPECT_FALSE(fake_.TimerArmed()) << "the while is called off";
    EXPECT_EQ(fake_.Latency(), "64/48000");
    Cycles(512);
    EXPECT_TRUE(All(fake_.HeardLast(512), Held));
    Release();
    PlayUntilOutOfTheGraph();
    EXPECT_FALSE(fake_.Active());
    EXPECT_EQ(fake_.Deactivations(), 1);
}

// The while is over and the stream has left the graph, but the data thread had already
// begun one more cycle when a press comes: that cycle does not take it (the stream would
// then count as sounding while out of the graph, and play nothing ever after); the loop
// takes it and brings the stream back.
TEST_F(PipeWireAudioOutputTest, PressInACycleBegunAsTheStreamLeftIsTakenByTheLoop) {
    Press();
    Cycles(512);
    Release();
    PlayUntilOutOfTheGraph();
    ASSERT_FALSE(fake_.Active());

    source_.Press();
    output_->Wake();
    fake_.CycleJustAfterLeaving(Quantum);
    EXPECT_TRUE(All(fake_.HeardLast(Quantum), 0.0F));
    fake_.DeliverEvents();
    EXPECT_TRUE(fake_.Active()) << "back in the graph for the press";
    EXPECT_EQ(output_->State(), AudioOutputState::Sounding);
    fake_.Cycle(Quantum);
    EXPECT_TRUE(All(fake_.HeardLast(Quantum), Held));
}

// A graph cycle that comes while the thread loop holds the output (here as the press
// asks for the short quantum again, the stream still in the graph): a cycle of silence,
// and the cycles after it play the note.
TEST_F(PipeWireAudioOutputTest, CycleWhileTheLoopHoldsTheOutputIsSilentAndTheNextPlays) {
    Press();
    Cycles(512);
    Release();
    PlayUntilIdle();
    ASSERT_TRUE(fake_.Active());

    std::vector<float> during;
    fake_.whileLatencyIsSet = [&] {
        std::thread([&] {
            fake_.Cycle(Quantum);
            during = fake_.HeardLast(Quantum);
        }).join();
    };
    Press();
    fake_.whileLatencyIsSet = nullptr;
    EXPECT_TRUE(All(during, 0.0F));
    for (int cycle = 0; cycle < 3; ++cycle) {
        fake_.Cycle(Quantum);
        EXPECT_TRUE(All(fake_.HeardLast(Quantum), Held)) << "cycle " << cycle << " after it";
    }
}

// The server is killed while a key is down and tried again with a growing back-off until
// it is back. A key released meanwhile is never heard; a key still held sounds at once.
TEST_F(PipeWireAudioOutputTest, ServerThatComesBackPlaysOnlyWhatIsStillHeld) {
    for (const bool releasedWhileAway : {true, false}) {
        SCOPED_TRACE(releasedWhileAway ? "released while away" : "held through");
        Press();
        Cycles(512);
        const std::uint64_t reconnections = output_->Counters().reconnections;
        const int drops = source_.drops;

        fake_.ServerGoesAway();
        EXPECT_EQ(output_->State(), AudioOutputState::WaitingForServer);
        fake_.DeliverEvents();
        EXPECT_EQ(fake_.StreamsAlive(), 0) << "the lost stream is destroyed";
        for (const int retry : {100, 200, 400, 400}) {
            ASSERT_TRUE(fake_.TimerArmed());
            EXPECT_EQ(fake_.TimerDelay(), milliseconds(retry));
            fake_.FireTimer();  // no server yet
            fake_.DeliverEvents();
            EXPECT_EQ(output_->State(), AudioOutputState::WaitingForServer);
        }
        if (releasedWhileAway) Release();

        fake_.server = FakePipeWireApi::Server::Answers;
        fake_.FireTimer();
        fake_.DeliverEvents();
        EXPECT_EQ(output_->Counters().reconnections, reconnections + 1);
        EXPECT_EQ(source_.drops, drops + 1) << "what was not heard is dropped";
        EXPECT_EQ(fake_.StreamsAlive(), 1);
        fake_.Cycle(Quantum);
        if (releasedWhileAway) {
            EXPECT_EQ(output_->State(), AudioOutputState::Idle);
            EXPECT_FALSE(fake_.Active());
            EXPECT_TRUE(All(fake_.HeardLast(Quantum), 0.0F)) << "no stale tail";
        } else {
            EXPECT_TRUE(fake_.Active());
            EXPECT_TRUE(All(fake_.HeardLast(Quantum), Held)) << "the held key sounds as soon as the server is back";
            Release();
            PlayUntilIdle();
        }
    }
}

TEST_F(PipeWireAudioOutputTest, LateCyclesLengthenTheQuantumUntilAQuietSpell) {
    Press();
    Cycles(512);
    for (const char* latency : {"128/48000", "256/48000", "512/48000", "512/48000"}) {
        fake_.LateCycle(Quantum);
        fake_.DeliverEvents();
        EXPECT_EQ(fake_.Latency(), latency);
    }
    EXPECT_EQ(output_->Counters().underflows, 4U);
    EXPECT_EQ(output_->LatencyFrames(), 512U);
    Cycles(1024);
    fake_.DeliverEvents();
    EXPECT_EQ(fake_.Latency(), "512/48000") << "not before the quiet spell";
    std::this_thread::sleep_for(settings_.latency.quietSpell + milliseconds(20));
    fake_.Cycle(Quantum);
    fake_.DeliverEvents();
    EXPECT_EQ(fake_.Latency(), "64/48000");
    EXPECT_EQ(output_->Counters().underflows, 4U) << "a quantum that changes is no late cycle";
}

// Joining a graph that ran at a long quantum, the graph's clock still steps by that
// quantum in the first cycles: no late cycle, no longer quantum.
TEST_F(PipeWireAudioOutputTest, FirstCyclesInTheGraphAreNoLateCycles) {
    Press();
    fake_.LateCycle(Quantum);
    fake_.LateCycle(Quantum);
    fake_.DeliverEvents();
    EXPECT_EQ(output_->Counters().underflows, 0U);
    EXPECT_EQ(fake_.Latency(), "64/48000");
    fake_.LateCycle(Quantum);
    fake_.DeliverEvents();
    EXPECT_EQ(output_->Counters().underflows, 1U) << "later ones are";
}

TEST(PipeWireAudioOutputOpen, FailsWithoutAServerAndLeavesNothingBehind) {
    struct Case {
        FakePipeWireApi::Server server;
        std::string why;
    };
    const Case cases[] = {
        {FakePipeWireApi::Server::Absent, ": " + std::string(std::strerror(ENOENT))},
        {FakePipeWireApi::Server::Silent, ": no answer within 100 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FakePipeWireApi fake;
        fake.server = c.server;
        LevelSource source;
        PipeWireAudioOutput::Settings settings;
        settings.timing.openTimeout = milliseconds(100);
        std::string why;
        EXPECT_EQ(PipeWireAudioOutput::Open(fake.Api(), source, settings, &why), nullptr);
        EXPECT_EQ(why.rfind("PipeWire", 0), 0U) << why;
        EXPECT_EQ(why.substr(why.size() - std::min(why.size(), c.why.size())), c.why) << why;
        EXPECT_EQ(fake.StreamsAlive(), 0);
    }
}

}  // namespace
}  // namespace varnolet
