// The PulseAudio output's render path over a fake of libpulse (fake_pulse_api.h): where
// a press and a release land in what the server plays, whichever of the output's
// callbacks takes them, how the buffer grows and comes back, and what a stalled server
// plays when it runs again; and the buffer's growth on a real server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/pulse/pulse_audio_output.h"
#include "fake_pulse_api.h"
#include "level_source.h"
#include "midi/channel_message.h"
#include "synth/gm_synthesizer.h"
#include "synth/synthesizer_source.h"
#include "pulse_test_server.h"
#include "scoped_environment.h"

namespace varnolet {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing_support::FakePulseApi;
using testing_support::Held;
using testing_support::LevelSource;
using testing_support::Tail;
using testing_support::TailFrames;
using testing_support::PulseTestServer;
using testing_support::ScopedEnvironment;

class PulseAudioOutputTest : public testing::Test {
protected:
    void SetUp() override {
        // Long enough that a busy machine does not stall the test into either.
        settings_.buffer = StreamBufferSize::Sizes{1024, 4096, 384, milliseconds(500)};
        settings_.serverStall = milliseconds(1000);
        std::string why;
        output_ = PulseAudioOutput::Open(fake_.Api(), source_, settings_, &why);
        ASSERT_NE(output_, nullptr) << why;
        ASSERT_EQ(output_->State(), AudioOutputState::Idle);
    }

    // A message handed over from the window's thread, with the wake-up delivered.
    void Press() {
        source_.Press();
        output_->Wake();
        fake_.DeliverWakeUps();
    }
    void Release() {
        source_.Release();
        output_->Wake();
        fake_.DeliverWakeUps();
    }
    void Play(std::size_t frames, std::size_t step = 128) {
        for (std::size_t played = 0; played < frames; played += step) fake_.Play(step);
    }
    std::vector<float> HeardFromReadPosition(std::size_t frames) const {
        EXPECT_LE(frames, fake_.Buffered()) << "only what is buffered can be read ahead";
        return fake_.Heard(fake_.ReadFrame(), frames);
    }

    FakePulseApi fake_;
    LevelSource source_;
    PulseAudioOutput::Settings settings_;
    std::unique_ptr<PulseAudioOutput> output_;
};

bool All(const std::vector<float>& sound, float level) {
    return std::all_of(sound.begin(), sound.end(), [&](float sample) { return sample == level; });
}

TEST_F(PulseAudioOutputTest, ReleaseIsHeardFromTheReadPositionFadingFromTheHeldSound) {
    Press();
    EXPECT_FALSE(fake_.Corked());
    EXPECT_TRUE(All(HeardFromReadPosition(1000), Held)) << "a press plays from the read position";
    Play(5000);
    ASSERT_GT(fake_.Buffered(), 500U) << "the server has sound buffered for the release to wait behind";

    Release();
    // Before the server has said where it reads, nothing is written over.
    EXPECT_TRUE(All(HeardFromReadPosition(100), Held));
    fake_.AnswerTimingRequests();
    const std::vector<float> heard = HeardFromReadPosition(settings_.fadeFrames + 200);
    EXPECT_NEAR(heard[0], Held, 0.01F) << "the fade starts from what was there: no click";
    for (std::size_t i = 1; i < settings_.fadeFrames; ++i) {
        ASSERT_LE(heard[i], heard[i - 1]) << i;
        ASSERT_GE(heard[i], Tail) << i << ": no gap";
    }
    EXPECT_TRUE(All(std::vector<float>(heard.begin() + static_cast<long>(settings_.fadeFrames), heard.end()), Tail))
        << "within the fade of the read position the release's own sound plays";
}

// A press while the last note's tail still rings is heard at once, whether the wake-up
// or the server's next request takes it from the queue first.
TEST_F(PulseAudioOutputTest, PressDuringATailPlaysFromTheReadPositionWhicheverCallbackTakesIt) {
    for (const bool requestFirst : {false, true}) {
        SCOPED_TRACE(requestFirst ? "the server's request takes the press" : "the wake-up takes the press");
        Press();
        Play(3000);
        Release();
        fake_.AnswerTimingRequests();
        Play(512);
        ASSERT_EQ(output_->State(), AudioOutputState::Sounding) << "the tail still rings";
        ASSERT_TRUE(All(HeardFromReadPosition(200), Tail));

        source_.Press();
        output_->Wake();
        if (requestFirst) {
            Play(512);  // the request ran before the wake-up
            EXPECT_TRUE(All(HeardFromReadPosition(600), Held));
        }
        fake_.DeliverWakeUps();  // finds nothing left to do after the request
        EXPECT_TRUE(All(HeardFromReadPosition(600), Held));
        Release();
        fake_.AnswerTimingRequests();
        Play(TailFrames + 5000);  // the tail, the silence after it, and the stream stops
        ASSERT_EQ(output_->State(), AudioOutputState::Idle);
    }
}

TEST_F(PulseAudioOutputTest, BufferGrownByUnderflowsComesBackAfterAQuietSpell) {
    Press();
    const std::size_t normal = fake_.TargetFrames();
    const auto sink = [&] { return (fake_.TargetFrames() - 2 * fake_.RequestFrames()) / 2; };
    const std::size_t normalSink = sink();
    // The render thread fell behind twice: the server played past what was written.
    fake_.Play(fake_.Buffered() + 256);
    fake_.Play(fake_.Buffered() + 256);
    EXPECT_EQ(fake_.TargetFrames(), 4 * normal);
    EXPECT_EQ(output_->BufferFrames(), 4 * normal);
    EXPECT_EQ(sink(), normalSink) << "the sink's latency, which presses ride on, stays";
    Play(4096);
    EXPECT_EQ(fake_.TargetFrames(), 4 * normal) << "not before the quiet spell";
    std::this_thread::sleep_for(settings_.buffer.quietSpell + milliseconds(20));
    Play(4096);  // the server's next request
    EXPECT_EQ(fake_.TargetFrames(), normal);
    EXPECT_EQ(output_->BufferFrames(), normal);
}

// A stopped stream still sets its sink's latency, and a sink that never suspends mixes
// at it for nobody: at rest the stream asks for the long idle buffer, and each note for
// the short one again, before the note is written, so it is heard from the read position.
TEST_F(PulseAudioOutputTest, StreamAtRestAsksForTheIdleBufferAndEachNoteForTheShortOne) {
    EXPECT_EQ(fake_.TargetFrames(), settings_.idleFrames) << "at rest from the first connection";
    for (int note = 0; note < 2; ++note) {
        SCOPED_TRACE(note == 0 ? "the first note" : "a note after a rest");
        Press();
        EXPECT_EQ(fake_.TargetFrames(), settings_.buffer.normalFrames);
        EXPECT_EQ(fake_.RequestFrames(), settings_.buffer.requestFrames);
        EXPECT_EQ(fake_.Buffered(), settings_.buffer.normalFrames) << "no more written than the short buffer";
        EXPECT_TRUE(All(HeardFromReadPosition(settings_.buffer.normalFrames), Held));
        Play(3000);
        Release();
        fake_.AnswerTimingRequests();
        Play(TailFrames + 5000);
        ASSERT_EQ(output_->State(), AudioOutputState::Idle);
        EXPECT_TRUE(fake_.Corked());
        EXPECT_EQ(fake_.TargetFrames(), settings_.idleFrames);
        EXPECT_EQ(fake_.RequestFrames(), settings_.idleFrames / 4);
    }
}

// The server was stopped (SIGSTOP) while a key was pressed and released: when it runs
// again, what was written before is dropped and nothing of that note plays.
TEST_F(PulseAudioOutputTest, ServerThatRunsAgainAfterAStallPlaysNothingStale) {
    Press();
    Play(1024);
    Release();  // the server does not answer while stopped
    std::this_thread::sleep_for(settings_.serverStall + milliseconds(30));
    ASSERT_TRUE(All(HeardFromReadPosition(200), Held)) << "stale sound was waiting";
    fake_.Play(128);
    EXPECT_EQ(source_.drops, 1);
    EXPECT_TRUE(All(HeardFromReadPosition(1000), 0.0F));
    fake_.AnswerTimingRequests();  // the late answer writes nothing more over it
    EXPECT_TRUE(All(HeardFromReadPosition(1000), 0.0F));
}

// Each time the server comes back, what was not heard while it was away is dropped,
// once: the tail of a note released in the gap never plays late (0.4 s of stale piano),
// and the first connection drops nothing.
TEST_F(PulseAudioOutputTest, EachReconnectionDropsTheUnheardSoundOnce) {
    EXPECT_EQ(source_.drops, 0) << "the first connection has nothing unheard";
    for (int gap = 1; gap <= 2; ++gap) {
        SCOPED_TRACE("gap " + std::to_string(gap));
        Press();
        Play(2048);
        fake_.ServerGoesAway();
        Release();  // reaches the synthesizer while nothing plays: its tail is owed
        ASSERT_TRUE(fake_.FireTimer());
        fake_.ServerComesBack();
        ASSERT_TRUE(fake_.FireTimer());
        EXPECT_EQ(output_->Counters().reconnections, static_cast<std::uint64_t>(gap));
        EXPECT_EQ(source_.drops, gap);
        EXPECT_FALSE(source_.Sounding()) << "the released note's tail was dropped";
        EXPECT_EQ(output_->State(), AudioOutputState::Idle);
        EXPECT_EQ(fake_.Buffered(), 0U) << "nothing of it written";
    }
}

float Peak(const std::vector<float>& sound) {
    float peak = 0.0F;
    for (const float sample : sound) peak = std::max(peak, std::abs(sample));
    return peak;
}

// The server is killed while a note of the real synthesizer sounds and comes back: if
// the key came up meanwhile, nothing of that note plays, not one frame, and the stream
// sleeps until the next press; a key held through it plays again as if pressed now.
TEST(PulseAudioOutputServerBack, NothingFromBeforeTheServerDiedPlays) {
    for (const bool heldThrough : {false, true}) {
        SCOPED_TRACE(heldThrough ? "the key stays down through the gap" : "the key comes up in the gap");
        FakePulseApi fake;
        auto synthesizer = GmSynthesizer::Create();
        ASSERT_NE(synthesizer, nullptr) << "no General MIDI soundfont on this system";
        SynthesizerSource source(std::move(synthesizer));
        PulseAudioOutput::Settings settings;
        settings.buffer = StreamBufferSize::Sizes{1024, 4096, 384, milliseconds(500)};
        settings.serverStall = milliseconds(1000);
        std::string why;
        const auto output = PulseAudioOutput::Open(fake.Api(), source, settings, &why);
        ASSERT_NE(output, nullptr) << why;
        const auto hand = [&](std::uint8_t velocity) {
            ASSERT_TRUE(source.Post(ChannelMessage{{0x90, 69, velocity}, 3}));
            output->Wake();
            fake.DeliverWakeUps();
        };

        hand(100);
        for (int played = 0; played < 3000; played += 100) fake.Play(100);
        // The server took sound in pieces that end inside the synthesizer's 64-frame
        // blocks, so the synthesizer has the next frames of the note made already.
        ASSERT_NE(output->Counters().framesRendered % 64, 0U);
        ASSERT_GT(Peak(fake.Heard(fake.ReadFrame() - 64, 64)), 0.01F);

        fake.ServerGoesAway();
        ASSERT_EQ(output->State(), AudioOutputState::WaitingForServer);
        if (!heldThrough) hand(0);
        ASSERT_TRUE(fake.FireTimer());
        ASSERT_EQ(output->State(), AudioOutputState::WaitingForServer) << "refused while away";
        fake.ServerComesBack();
        ASSERT_TRUE(fake.FireTimer());
        ASSERT_EQ(output->Counters().reconnections, 1U);

        const std::size_t back = fake.ReadFrame();
        for (int played = 0; played < 3000; played += 100) fake.Play(100);
        if (heldThrough) {
            EXPECT_EQ(output->State(), AudioOutputState::Sounding);
            auto fresh = GmSynthesizer::Create();
            ASSERT_NE(fresh, nullptr);
            fresh->Apply(ChannelMessage{{0x90, 69, 100}, 3});
            std::vector<float> stereo(2 * 2048);
            fresh->RenderInterleaved(stereo.data(), 2048);
            const std::vector<float> heard = fake.Heard(back, 2048);
            // From the frame the server is back, as a fresh press: a reused voice ramps its
            // gain in over its first block, exact from then on.
            for (std::size_t i = 0; i < heard.size(); ++i) {
                ASSERT_NEAR(heard[i], stereo[2 * i], i < 64 ? 0.005F : 1e-6F) << "frame " << i;
            }
        } else {
            EXPECT_EQ(output->State(), AudioOutputState::Idle);
            EXPECT_TRUE(fake.Corked());
            EXPECT_EQ(fake.ReadFrame() - back + fake.Buffered(), 0U) << "nothing written while nothing sounds";
            EXPECT_EQ(Peak(fake.Heard(back, 4096)), 0.0F);
        }
    }
}

// A tone that always sounds; asked to, it stalls one render, as a busy machine does.
class StallingSource final : public AudioSource {
public:
    std::atomic<bool> stallNext{false};

    void RenderInterleaved(float* stereo, std::size_t frames) override {
        if (stallNext.exchange(false)) std::this_thread::sleep_for(300ms);
        for (std::size_t i = 0; i < frames; ++i, ++phase_) {
            stereo[2 * i] = stereo[2 * i + 1] = 0.1F * static_cast<float>(std::sin(phase_ * 0.0627));
        }
    }
    void RenderPlanar(float* left, float* right, std::size_t frames) override {
        for (std::size_t i = 0; i < frames; ++i) left[i] = right[i] = 0.0F;
    }
    TakenMessages TakeMessages(SoundMadeBefore) override { return {}; }
    void RenderAtRate(double) override {}
    bool Sounding() const override { return true; }
    void DropUnheardSound() override {}

private:
    std::size_t phase_ = 0;
};

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A PulseAudio server of the test's own, which the outputs made in the test find.
class PulseAudioOutputOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PulseTestServer::Installed()) GTEST_SKIP() << "pulseaudio (or its clients parec and pactl) is not installed";
        ASSERT_EQ(server.Start(), "");
        environment.Set("XDG_RUNTIME_DIR", server.RuntimeDirectory());
        environment.Set("PULSE_SERVER", server.Address());
    }

    PulseTestServer server;
    ScopedEnvironment environment;
};

// At rest the stream asks for a long buffer, and a note for the short one again. The
// server counts what it has asked for and not yet been given: had the long buffer been
// asked for while the stream could still be asked to fill it, the server would wait for
// all of it before asking again, and each note would run dry after its first buffer.
// The buffers here are long enough that a busy machine does not run them dry.
TEST_F(PulseAudioOutputOnServer, NotesAfterARestPlayWithoutRunningDry) {

    auto synthesizer = GmSynthesizer::Create();
    ASSERT_NE(synthesizer, nullptr) << "no General MIDI soundfont on this system";
    SynthesizerSource source(std::move(synthesizer));
    PulseAudioOutput::Settings settings;
    settings.buffer = StreamBufferSize::Sizes{4096, 4096, 1536, std::chrono::minutes(1)};
    settings.idleFrames = 32768;  // 0.74 s: a note starved of it is silent for half a second
    std::string why;
    const auto output = PulseAudioOutput::Open(source, settings, &why);
    ASSERT_NE(output, nullptr) << why;
    ASSERT_EQ(output->State(), AudioOutputState::Idle);
    const auto hand = [&](std::uint8_t velocity) {
        ASSERT_TRUE(source.Post(ChannelMessage{{0x90, 69, velocity}, 3}));
        output->Wake();
    };
    for (int note = 0; note < 3; ++note) {
        SCOPED_TRACE("note " + std::to_string(note + 1));
        hand(100);
        ASSERT_TRUE(Eventually([&] { return output->State() == AudioOutputState::Sounding; }, 5s));
        std::this_thread::sleep_for(800ms);  // far past the first buffer (93 ms)
        EXPECT_EQ(output->Counters().underflows, 0U);
        hand(0);
        ASSERT_TRUE(Eventually([&] { return output->State() == AudioOutputState::Idle; }, 10s));
        EXPECT_EQ(server.CorkedStreams(), 1);
    }
}

// Each time the server runs dry the buffer doubles, from its first size up to its
// longest: one underflow gives twice the first size, not the longest at once.
TEST_F(PulseAudioOutputOnServer, EachUnderflowDoublesTheBufferUpToItsLongest) {

    StallingSource source;
    PulseAudioOutput::Settings settings;
    settings.buffer.quietSpell = std::chrono::minutes(1);  // not back before the test ends
    std::string why;
    const auto output = PulseAudioOutput::Open(source, settings, &why);
    ASSERT_NE(output, nullptr) << why;
    ASSERT_TRUE(Eventually([&] { return output->State() == AudioOutputState::Sounding; }, 5s));
    // The tone plays through its first buffer before the stalls begin.
    std::this_thread::sleep_for(300ms);

    const auto expected = [&](std::uint64_t underflows) {
        std::size_t frames = settings.buffer.normalFrames;
        for (std::uint64_t i = 0; i < underflows && frames < settings.buffer.longestFrames; ++i) {
            frames = std::min(frames * 2, settings.buffer.longestFrames);
        }
        return frames;
    };
    const std::uint64_t before = output->Counters().underflows;
    EXPECT_EQ(output->BufferFrames(), expected(before));
    for (int stall = 0; stall < 4; ++stall) {
        const std::uint64_t underflows = output->Counters().underflows;
        source.stallNext = true;
        ASSERT_TRUE(Eventually([&] { return output->Counters().underflows > underflows; }, 5s)) << "stall " << stall;
        std::this_thread::sleep_for(100ms);
        const std::uint64_t now = output->Counters().underflows;
        EXPECT_EQ(output->BufferFrames(), expected(now)) << now << " underflows";
    }
    EXPECT_EQ(output->BufferFrames(), settings.buffer.longestFrames);
}

}  // namespace
}  // namespace varnolet
