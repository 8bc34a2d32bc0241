#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manual_tick_source.h"
#include "recording_midi_library.h"
#include "tracker/press_tracker.h"

namespace varnolet {
namespace {

using Bytes = std::vector<std::uint8_t>;

class FixedSelection final : public PitchSelection {
public:
    std::optional<int> position = 0;
    int last = 0;
    std::optional<int> SelectedPosition() const override { return position; }
    int LastSelectedPosition() const override { return last; }
};

class RecordingLabel final : public ValueLabel {
public:
    std::string caption = "Label2";
    void SetCaption(const std::string& text) override { caption = text; }
};

class RecordingOutputArea final : public OutputArea {
public:
    std::vector<std::string> printed;
    int clears = 0;
    void Clear() override {
        ++clears;
        printed.clear();
    }
    void Print(const std::string& text) override { printed.push_back(text); }
};

class PressTrackerTest : public testing::Test {
protected:
    PressTrackerTest() {
        tracker.Port().Open();
        tracker.SetTempo(120);
        tracker.StartClock();
    }

    void Hold(std::uint32_t milliseconds) {
        tracker.OnPress();
        ticks.now += milliseconds;
        tracker.OnRelease();
    }

    testing_support::ManualTickSource ticks;
    testing_support::RecordingMidiLibrary library;
    FixedSelection selection;
    RecordingLabel label;
    RecordingOutputArea output;
    PressTracker tracker{ticks, library, selection, label, output};
};

TEST_F(PressTrackerTest, HalfSecondAtTempo120IsAQuarterNote) {
    ticks.now = 1000;
    Hold(500);
    EXPECT_EQ(library.messages, (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x00}}));
    EXPECT_EQ(tracker.GetPressDuration(), 500u);
    EXPECT_EQ(label.caption, " 240");
    EXPECT_EQ(output.printed,
              std::vector<std::string>{"クリックされた長さはテンポ\r\n 120でだいたい４分音符の長さです。"});
}

TEST_F(PressTrackerTest, LastPositionSoundsKey83) {
    selection.position = 23;
    Hold(500);
    EXPECT_EQ(library.messages, (std::vector<Bytes>{{0x90, 0x53, 0x64}, {0x90, 0x53, 0x00}}));
}

TEST_F(PressTrackerTest, HoldAcrossTheCounterWrapMeasuresItsTrueLength) {
    ticks.now = 0xffffff00u;  // 256 ms before the wrap
    Hold(500);
    EXPECT_EQ(tracker.GetPressDuration(), 500u);
    EXPECT_EQ(label.caption, " 240");
}

TEST_F(PressTrackerTest, SecondJudgementReplacesTheFirst) {
    Hold(500);
    Hold(62);
    EXPECT_EQ(label.caption, " 1935");
    EXPECT_EQ(output.printed,
              std::vector<std::string>{"判定不能です。テンポの変更もしくは、ボタンを押す長さを変えてください"});
    EXPECT_EQ(output.clears, 2);
}

TEST_F(PressTrackerTest, ReleaseAfterReleaseMeasuresFromThePreviousRelease) {
    tracker.OnPress();
    ticks.now += 300;
    tracker.OnRelease();
    ticks.now += 1000;
    tracker.OnRelease();
    EXPECT_EQ(tracker.GetPressDuration(), 1000u);
    EXPECT_EQ(label.caption, " 120");
    EXPECT_EQ(library.messages,
              (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x00}, {0x90, 0x3C, 0x00}}));
}

TEST_F(PressTrackerTest, ReleaseStopsTheKeyThePressStartedEvenIfTheSelectionChanged) {
    selection.position = 9;
    tracker.OnPress();
    selection.position = 12;
    ticks.now += 500;
    tracker.OnRelease();
    EXPECT_EQ(library.messages, (std::vector<Bytes>{{0x90, 69, 0x64}, {0x90, 69, 0x00}}));

    selection.position = std::nullopt;
    tracker.OnRelease();
    EXPECT_EQ(library.messages.back(), (Bytes{0x90, 69, 0x00})) << "a stray release still stops that key";
}

// Two mouse buttons held, the selection moved in between: the second press takes
// over, and the first key does not go on sounding.
TEST_F(PressTrackerTest, SecondPressOnAnotherKeyStopsTheFirst) {
    selection.position = 0;
    tracker.OnPress();
    selection.position = 9;
    tracker.OnPress();
    tracker.OnRelease();
    tracker.OnRelease();
    EXPECT_EQ(library.messages, (std::vector<Bytes>{{0x90, 60, 0x64},
                                                    {0x90, 60, 0x00},
                                                    {0x90, 69, 0x64},
                                                    {0x90, 69, 0x00},
                                                    {0x90, 69, 0x00}}));
}

TEST_F(PressTrackerTest, NextPressAfterAReleaseSendsOnlyItsOwnNote) {
    Hold(500);
    selection.position = 9;
    Hold(500);
    EXPECT_EQ(library.messages, (std::vector<Bytes>{{0x90, 60, 0x64},
                                                    {0x90, 60, 0x00},
                                                    {0x90, 69, 0x64},
                                                    {0x90, 69, 0x00}}));
}

// After a change of naming nothing is selected; the press keeps the user's pitch.
TEST_F(PressTrackerTest, NoSelectionSoundsTheLastSelectedKeyAndIsJudged) {
    selection.position = std::nullopt;
    Hold(1000);
    EXPECT_EQ(library.messages, (std::vector<Bytes>{{0x90, 60, 0x64}, {0x90, 60, 0x00}}));
    EXPECT_EQ(label.caption, " 120");
    ASSERT_EQ(output.printed.size(), 1u);
    EXPECT_NE(output.printed[0].find("２分音符"), std::string::npos);

    selection.last = 12;
    Hold(500);
    EXPECT_EQ(library.messages.back(), (Bytes{0x90, 72, 0x00}));
    EXPECT_EQ(library.messages.size(), 4u);
    EXPECT_EQ(library.messages[2], (Bytes{0x90, 72, 0x64}));
}

TEST_F(PressTrackerTest, JudgesByTheAppliedTempoAndFirstReleaseMeasuresFromStartUp) {
    ticks.now = 5000;
    tracker.StartClock();
    ticks.now = 6000;
    tracker.SetTempo(-5);
    tracker.OnRelease();
    EXPECT_EQ(tracker.GetPressDuration(), 1000u);
    EXPECT_EQ(label.caption, "-5");
    EXPECT_EQ(output.printed,
              std::vector<std::string>{"クリックされた長さはテンポ\r\n-5でだいたい４小節全音符の長さです。"});
}

// The window system's own times of the press and the release judge the hold, however
// late the handlers run: here the clock reads 40 ms on at the press and 3 ms at the
// release. Across the counter's wrap too, and a release after a release measures
// between the two events; the start-up reading is on the same clock.
TEST_F(PressTrackerTest, EventTimesJudgeTheHoldWhateverTheHandlersRead) {
    struct Case {
        const char* what;
        std::uint32_t startUp, pressedAt, releasedAt, secondReleaseAt;
    };
    const Case cases[] = {
        {"plain", 1000, 2000, 2500, 3500},
        {"across the wrap", 0xffffff00u, 0xffffff80u, 0x00000174u, 0x0000055cu},
        {"pressed in the last tick before the wrap", 0xfffffe00u, 0xffffffffu, 0x000001f3u, 0x000005dbu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        output.printed.clear();
        ticks.now = c.startUp;
        tracker.StartClock();
        ticks.now = c.startUp + 700;
        tracker.OnRelease(c.startUp + 500);
        EXPECT_EQ(tracker.GetPressDuration(), 500u) << "the first release measures from start-up";

        ticks.now = c.pressedAt + 40;
        tracker.OnPress(c.pressedAt);
        ticks.now = c.releasedAt + 3;
        tracker.OnRelease(c.releasedAt);
        EXPECT_EQ(tracker.GetPressDuration(), 500u);
        EXPECT_EQ(label.caption, " 240");
        ticks.now = c.secondReleaseAt + 10;
        tracker.OnRelease(c.secondReleaseAt);
        EXPECT_EQ(tracker.GetPressDuration(), 1000u);
    }
    // A hold that ends without a release event (the window hidden) is read off the clock.
    ticks.now = 9000;
    tracker.OnPress(9000);
    ticks.now = 9250;
    tracker.OnRelease();
    EXPECT_EQ(tracker.GetPressDuration(), 250u);
}

// Stamps from another machine's clock (a remote display) are not mixed with the tick
// source's readings: the handlers read the clock, and the hold is still measured.
TEST_F(PressTrackerTest, EventTimesOnAnotherClockGiveWayToTheHandlersReading) {
    const std::uint32_t elsewhere = 3'600'000;  // an hour away from the tick source
    ticks.now = 1000;
    tracker.StartClock();
    ticks.now = 2000;
    tracker.OnPress(2000 + elsewhere);
    ticks.now = 2500;
    tracker.OnRelease(2500 + elsewhere);
    EXPECT_EQ(tracker.GetPressDuration(), 500u);
    EXPECT_EQ(tracker.GetPressStartTick(), 2500u);
    ticks.now = 3000;
    tracker.OnRelease(3000 - elsewhere);
    EXPECT_EQ(tracker.GetPressDuration(), 500u) << "a stamp an hour old is not this clock's either";
}

// The clock moves while a handler runs. A release stamped at the edge of how old a stamp
// may be still ends its hold and starts the next measure at one moment, so a second
// release measures from the first one's stamp, not from a reading a tick later.
TEST(PressTrackerClock, AReleasesMomentIsTakenOnceAtTheEdgeOfAStampsAge) {
    class SteppingTicks final : public TickSource {
    public:
        std::uint32_t now = 0;
        std::uint32_t Now() override { return now++; }
    } ticks;
    testing_support::RecordingMidiLibrary library;
    FixedSelection selection;
    RecordingLabel label;
    RecordingOutputArea output;
    PressTracker tracker{ticks, library, selection, label, output};
    tracker.Port().Open();
    tracker.SetTempo(120);
    tracker.StartClock();

    ticks.now = 100'000;
    tracker.OnPress(100'000);
    ticks.now = 100'300 + PressTracker::EventStampAgeMs;  // the release's stamp exactly as old as allowed
    tracker.OnRelease(100'300);
    EXPECT_EQ(tracker.GetPressDuration(), 300u);
    tracker.OnRelease(101'300);
    EXPECT_EQ(tracker.GetPressDuration(), 1000u);
}

// A device that takes its time over a message (a slow driver, a synthesizer busy
// loading): the hold is the user's, from mouse-down to mouse-up, whatever the press's
// or the release's message took, and the next measure starts at the mouse-up too.
TEST(PressTrackerClock, ASlowDeviceNeitherLengthensNorShortensTheHold) {
    class SlowDevice final : public MidiIoLibrary {
    public:
        explicit SlowDevice(testing_support::ManualTickSource& ticks) : ticks_(ticks) {}
        std::uint32_t noteOnMs = 0, noteOffMs = 0;
        MidiOutHandle OpenA(std::string_view) override { return 1; }
        long PutMIDIMessage(MidiOutHandle, const std::uint8_t* message, std::size_t) override {
            ticks_.now += message[2] == 0 ? noteOffMs : noteOnMs;
            return 0;
        }
        long Close(MidiOutHandle) override { return 0; }

    private:
        testing_support::ManualTickSource& ticks_;
    };
    struct Case {
        const char* what;
        std::uint32_t noteOnMs, noteOffMs;
    };
    const Case cases[] = {{"slow note-off", 0, 300}, {"slow note-on", 300, 0}, {"both slow", 300, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ManualTickSource ticks;
        SlowDevice device(ticks);
        FixedSelection selection;
        RecordingLabel label;
        RecordingOutputArea output;
        PressTracker tracker{ticks, device, selection, label, output};
        tracker.Port().Open();
        tracker.SetTempo(120);
        tracker.StartClock();
        device.noteOnMs = c.noteOnMs;
        device.noteOffMs = c.noteOffMs;

        const std::uint32_t pressedAt = ticks.now;
        tracker.OnPress();
        ticks.now = pressedAt + 500;  // the mouse-up, 500 ms after the mouse-down
        tracker.OnRelease();
        EXPECT_EQ(tracker.GetPressDuration(), 500u);
        EXPECT_EQ(label.caption, " 240");
        EXPECT_EQ(output.printed,
                  std::vector<std::string>{"クリックされた長さはテンポ\r\n 120でだいたい４分音符の長さです。"});
        // A second mouse button let go 1000 ms after the first.
        ticks.now = pressedAt + 1500;
        tracker.OnRelease();
        EXPECT_EQ(tracker.GetPressDuration(), 1000u);
    }
}

TEST_F(PressTrackerTest, PressAndReleaseInTheSameTickDoesNotFail) {
    Hold(0);
    EXPECT_EQ(label.caption, "測定不能");
    EXPECT_EQ(output.printed.size(), 1u);
    EXPECT_EQ(library.messages.size(), 2u);
}

}  // namespace
}  // namespace varnolet
