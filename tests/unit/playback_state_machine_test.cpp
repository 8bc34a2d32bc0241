#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "audio/playback_state_machine.h"

namespace varnolet {
namespace {

using namespace std::chrono_literals;
using State = AudioOutputState;

// Records what the machine asks of the audio system, in order.
class FakeBackend final : public PlaybackBackend {
public:
    void Connect() override { calls.push_back("connect"); }
    void Disconnect() override { calls.push_back("disconnect"); }
    void Start() override { calls.push_back("start"); }
    void Stop() override { calls.push_back("stop"); }
    void StartTimer(std::chrono::milliseconds delay) override {
        calls.push_back("timer " + std::to_string(delay.count()));
    }
    void CancelTimer() override { calls.push_back("no timer"); }

    // What was asked since the last look.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class PlaybackStateMachineTest : public ::testing::Test {
protected:
    static PlaybackStateMachine::Timing Timing() {
        PlaybackStateMachine::Timing timing;
        timing.openTimeout = 2000ms;
        timing.connectTimeout = 1500ms;
        timing.firstRetry = 100ms;
        timing.longestRetry = 400ms;
        timing.tailFrames = 1000;
        return timing;
    }

    void OpenIdle() {
        machine_.Open();
        machine_.OnConnected(false);
        backend_.Take();
    }

    FakeBackend backend_;
    PlaybackStateMachine machine_{backend_, Timing()};
};

TEST_F(PlaybackStateMachineTest, OpensStoppedAndStaysAsleepUntilANote) {
    machine_.Open();
    EXPECT_EQ(machine_.State(), State::Opening);
    EXPECT_FALSE(machine_.OpenIsOver());
    EXPECT_EQ(backend_.Take(), (Calls{"timer 2000", "connect"}));

    machine_.OnConnected(false);
    EXPECT_EQ(machine_.State(), State::Idle);
    EXPECT_TRUE(machine_.OpenIsOver());
    EXPECT_EQ(backend_.Take(), Calls{"no timer"});
    // A timer that fires all the same changes nothing.
    machine_.OnTimer();
    EXPECT_EQ(machine_.State(), State::Idle);
    EXPECT_EQ(backend_.Take(), Calls{});
}

TEST_F(PlaybackStateMachineTest, NoteStartsAtOnceAndTheStreamStopsOnlyAfterTheTailHasPlayedOut) {
    OpenIdle();
    machine_.OnNote();
    EXPECT_EQ(machine_.State(), State::Sounding);
    EXPECT_EQ(backend_.Take(), Calls{"start"});

    machine_.OnRendered(256, true);
    EXPECT_EQ(machine_.State(), State::Sounding);
    machine_.OnRendered(256, false);  // the last voice has ended
    EXPECT_EQ(machine_.State(), State::Tail);
    machine_.OnRendered(600, false);
    EXPECT_EQ(machine_.State(), State::Tail);
    EXPECT_EQ(backend_.Take(), Calls{});
    machine_.OnRendered(400, false);  // 1000 frames of silence after the voice
    EXPECT_EQ(machine_.State(), State::Idle);
    EXPECT_EQ(backend_.Take(), Calls{"stop"});

    // The first note after the sleep starts the stream as the first note did.
    machine_.OnNote();
    EXPECT_EQ(backend_.Take(), Calls{"start"});
}

TEST_F(PlaybackStateMachineTest, NoteDuringTheTailKeepsTheStreamPlaying) {
    OpenIdle();
    machine_.OnNote();
    machine_.OnRendered(256, false);
    machine_.OnRendered(900, false);
    machine_.OnNote();
    EXPECT_EQ(machine_.State(), State::Sounding);
    machine_.OnRendered(256, false);  // a fresh tail, counted from its start
    machine_.OnRendered(900, false);
    EXPECT_EQ(machine_.State(), State::Tail);
    // A voice that sounds again (a note already on its way) ends the tail too.
    machine_.OnRendered(64, true);
    EXPECT_EQ(machine_.State(), State::Sounding);
    EXPECT_EQ(backend_.Take(), Calls{"start"});
}

TEST_F(PlaybackStateMachineTest, LostServerIsTriedAgainWithAGrowingBoundedBackOffUntilItIsBack) {
    OpenIdle();
    machine_.OnNote();
    backend_.Take();

    machine_.OnConnectionFailed();
    EXPECT_EQ(machine_.State(), State::WaitingForServer);
    EXPECT_EQ(backend_.Take(), (Calls{"disconnect", "timer 100"}));
    // Nothing is tried before the back-off is over, however many notes come.
    machine_.OnNote();
    machine_.OnRendered(64, true);
    EXPECT_EQ(backend_.Take(), Calls{});

    // Refused again and again: 100, 200, 400, then 400 ms between tries, never less.
    for (const char* wait : {"timer 200", "timer 400", "timer 400", "timer 400"}) {
        machine_.OnTimer();
        EXPECT_EQ(machine_.State(), State::Reconnecting);
        EXPECT_EQ(backend_.Take(), (Calls{"timer 1500", "connect"}));
        machine_.OnConnectionFailed();
        EXPECT_EQ(backend_.Take(), (Calls{"disconnect", wait}));
    }

    // A server that accepts and never answers is given up on like a refusal.
    machine_.OnTimer();
    backend_.Take();
    machine_.OnTimer();
    EXPECT_EQ(machine_.State(), State::WaitingForServer);
    EXPECT_EQ(backend_.Take(), (Calls{"disconnect", "timer 400"}));

    // Back: a key held meanwhile sounds at once.
    machine_.OnTimer();
    backend_.Take();
    machine_.OnConnected(true);
    EXPECT_EQ(machine_.State(), State::Sounding);
    EXPECT_EQ(backend_.Take(), (Calls{"no timer", "start"}));

    // The next loss starts the back-off from the beginning.
    machine_.OnConnectionFailed();
    EXPECT_EQ(backend_.Take(), (Calls{"disconnect", "timer 100"}));
}

TEST_F(PlaybackStateMachineTest, ServerBackWithNothingHeldStaysAsleep) {
    OpenIdle();
    machine_.OnConnectionFailed();
    machine_.OnTimer();
    backend_.Take();
    machine_.OnConnected(false);
    EXPECT_EQ(machine_.State(), State::Idle);
    EXPECT_EQ(backend_.Take(), Calls{"no timer"});
}

TEST_F(PlaybackStateMachineTest, OpenFailsOnceWhenRefusedOrWhenTheServerNeverAnswers) {
    struct Case {
        const char* name;
        void (PlaybackStateMachine::*event)();
    };
    for (const Case& c : {Case{"refused", &PlaybackStateMachine::OnConnectionFailed},
                          Case{"no answer in time", &PlaybackStateMachine::OnTimer}}) {
        SCOPED_TRACE(c.name);
        FakeBackend backend;
        PlaybackStateMachine machine(backend, Timing());
        machine.Open();
        backend.Take();
        (machine.*c.event)();
        EXPECT_EQ(machine.State(), State::Failed);
        EXPECT_TRUE(machine.OpenIsOver());
        EXPECT_EQ(backend.Take(), Calls{"disconnect"});
        // A failed open is not retried: the next output is tried instead.
        machine.OnTimer();
        machine.OnConnectionFailed();
        machine.OnNote();
        EXPECT_EQ(machine.State(), State::Failed);
        EXPECT_EQ(backend.Take(), Calls{});
    }
}

TEST_F(PlaybackStateMachineTest, CloseDisconnectsOnceFromAnyState) {
    OpenIdle();
    machine_.OnNote();
    machine_.OnConnectionFailed();
    backend_.Take();
    machine_.Close();
    machine_.Close();
    EXPECT_EQ(machine_.State(), State::Closed);
    EXPECT_EQ(backend_.Take(), Calls{"disconnect"});
    machine_.OnTimer();
    machine_.OnConnected(true);
    EXPECT_EQ(backend_.Take(), Calls{});
}

}  // namespace
}  // namespace varnolet
