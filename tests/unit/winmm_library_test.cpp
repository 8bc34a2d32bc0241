/*
 * Exercises the WinMM-backed MIDI library without a real device, by handing it a table of fake
 * entry points. FakeWinmm holds a scripted list of outputs, and its lambdas both answer the
 * library's calls and log the opens, messages and closes that reach them. The tests then compare
 * those logs with the handles and results the library returned, so a call that should have been
 * refused early shows up as an extra entry. Two of the tests drive the library through MidiOutPort
 * instead of calling it directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "midi/midi_out_port.h"
#include "winmm/winmm_library.h"

namespace varnolet {
namespace {

// WinMM as a test wants it: a list of outputs by name, each opening or not, and a
// record of what reached them.
struct FakeWinmm {
    struct Output {
        // Not explicit, so a braced name such as {"USB MIDI"} makes an output that works. The two
        // results are separate so that a test can fail the caps query and the open independently.
        Output(std::string name, WinmmResult openResult = WinmmLibrary::NoError,
               WinmmResult capsResult = WinmmLibrary::NoError)
            : name(std::move(name)), openResult(openResult), capsResult(capsResult) {}
        std::string name;
        WinmmResult openResult;
        WinmmResult capsResult;
    };
    explicit FakeWinmm(std::vector<Output> outputs) : outputs(std::move(outputs)) {}

    std::vector<Output> outputs;
    std::vector<std::uint32_t> openedIds;
    std::vector<std::pair<WinmmMidiOut, std::uint32_t>> shortMessages;
    std::vector<WinmmMidiOut> closed;

    // Each opened output gets its own recognisable HMIDIOUT.
    static WinmmMidiOut HandleOf(std::uint32_t deviceId) {
        // The 0x1000 offset keeps device 0 from getting a null handle; device 1 gets 0x1001.
        return reinterpret_cast<WinmmMidiOut>(static_cast<std::uintptr_t>(0x1000 + deviceId));
    }

    // The lambdas capture this, so the fake must stay in place and outlive the library that calls
    // them. The tests declare the fake first, which makes it the last to be destroyed.
    WinmmFunctions Functions() {
        WinmmFunctions winmm;
        winmm.midiOutGetNumDevs = [this] { return static_cast<std::uint32_t>(outputs.size()); };
        winmm.midiOutGetDevCapsA = [this](std::uintptr_t id, WinmmMidiOutCaps* caps, std::uint32_t size) {
            EXPECT_EQ(size, sizeof(WinmmMidiOutCaps));
            // at() throws on an id past the list, so a scan that runs beyond the reported count
            // fails the test.
            const Output& output = outputs.at(id);
            if (output.capsResult != WinmmLibrary::NoError) return output.capsResult;
            // As WinMM does: NUL-terminated when it fits, cut to the array when not.
            std::memset(caps->szPname, 0, sizeof caps->szPname);
            std::memcpy(caps->szPname, output.name.data(), std::min(output.name.size(), sizeof caps->szPname));
            return WinmmLibrary::NoError;
        };
        winmm.midiOutOpen = [this](WinmmMidiOut* midiOut, std::uint32_t id, std::uintptr_t callback,
                                   std::uintptr_t, std::uint32_t flags) {
            EXPECT_EQ(callback, 0u);
            EXPECT_EQ(flags, WinmmLibrary::CallbackNull);
            // Logged before the result is known, so refused attempts count too: the case with a
            // busy first output expects ids 0 and 1.
            openedIds.push_back(id);
            const WinmmResult result = outputs.at(id).openResult;
            *midiOut = result == WinmmLibrary::NoError ? HandleOf(id) : nullptr;
            return result;
        };
        winmm.midiOutShortMsg = [this](WinmmMidiOut midiOut, std::uint32_t message) {
            shortMessages.emplace_back(midiOut, message);
            return WinmmLibrary::NoError;
        };
        winmm.midiOutClose = [this](WinmmMidiOut midiOut) {
            closed.push_back(midiOut);
            return WinmmLibrary::NoError;
        };
        return winmm;
    }
};

constexpr WinmmResult Allocated = 4;  // MMSYSERR_ALLOCATED: another program holds it
const std::string GsSynth{MidiOutDeviceName};

// expectOpenedIds lists the attempts in order, including those that failed, so it can be non-empty
// while expectOpen is false.
struct NameCase {
    const char* what;
    std::vector<FakeWinmm::Output> outputs;
    std::vector<std::uint32_t> expectOpenedIds;
    bool expectOpen;
};

TEST(WinmmLibrary, OpensOnlyTheOutputOfExactlyTheGivenName) {
    const std::string cut32 = GsSynth + "ABCD";  // fills szPname with no NUL
    // Guards the case itself: if the device name changed length, this entry would no longer fill
    // the array exactly.
    ASSERT_EQ(cut32.size(), 32u);
    // After the name come the open result and then the caps result. {GsSynth, 0, 2} would open but
    // its caps cannot be read, so id 0 is passed over and only id 1 is tried.
    const NameCase cases[] = {
        {"no output at all", {}, {}, false},
        {"the name among others", {{"USB MIDI"}, {"Microsoft GS Wavetable"}, {GsSynth}}, {2}, true},
        {"a prefix of the name", {{"Microsoft GS Wavetable"}}, {}, false},
        {"the name plus more", {{GsSynth + " 2"}, {cut32}}, {}, false},
        {"another case", {{"microsoft gs wavetable synth"}, {"MICROSOFT GS WAVETABLE SYNTH"}}, {}, false},
        {"caps unreadable, then the name", {{GsSynth, 0, 2}, {GsSynth}}, {1}, true},
        {"busy, then a second of the name", {{GsSynth, Allocated}, {GsSynth}}, {0, 1}, true},
        {"the only one busy", {{"USB MIDI"}, {GsSynth, Allocated}}, {1}, false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWinmm fake{c.outputs};
        WinmmLibrary library(fake.Functions());
        const MidiOutHandle handle = library.OpenA(MidiOutDeviceName);
        EXPECT_EQ(handle != 0, c.expectOpen);
        EXPECT_EQ(fake.openedIds, c.expectOpenedIds);
    }
}

TEST(WinmmLibrary, APressAndReleaseAreTwoShortMessagesToTheOpenedOutput) {
    FakeWinmm fake{{{"USB MIDI"}, {GsSynth}}};
    WinmmLibrary library(fake.Functions());
    MidiOutPort port(library);
    port.Open();
    ASSERT_TRUE(port.IsOpen());

    port.SendNote(0x3C, MidiOutPort::PressVelocity);
    port.SendNote(0x3C, MidiOutPort::ReleaseVelocity);
    const auto gs = FakeWinmm::HandleOf(1);
    using Sent = std::vector<std::pair<WinmmMidiOut, std::uint32_t>>;
    // The status is the lowest byte: 0x90, 0x3C and 0x64 pack to 0x00643C90. The release keeps
    // status 0x90 and differs only in its zero velocity.
    EXPECT_EQ(fake.shortMessages, (Sent{{gs, 0x00643C90u}, {gs, 0x00003C90u}}));
}

TEST(WinmmLibrary, PacksOneToThreeBytesStatusFirstAndRefusesOtherLengths) {
    // The fourth byte lets the length-4 call below point at real data.
    const std::uint8_t bytes[] = {0xC0, 0x13, 0x7F, 0x55};
    EXPECT_EQ(WinmmLibrary::PackShortMessage(bytes, 1), 0x000000C0u);
    EXPECT_EQ(WinmmLibrary::PackShortMessage(bytes, 2), 0x000013C0u);
    EXPECT_EQ(WinmmLibrary::PackShortMessage(bytes, 3), 0x007F13C0u);

    FakeWinmm fake{{{GsSynth}}};
    WinmmLibrary library(fake.Functions());
    const MidiOutHandle handle = library.OpenA(MidiOutDeviceName);
    EXPECT_EQ(library.PutMIDIMessage(handle, bytes, 0), WinmmLibrary::InvalidParameter);
    EXPECT_EQ(library.PutMIDIMessage(handle, bytes, 4), WinmmLibrary::InvalidParameter);
    // The length is valid here, so only the unknown handle can be the reason for refusal.
    EXPECT_EQ(library.PutMIDIMessage(handle + 1, bytes, 3), WinmmLibrary::InvalidHandle);
    EXPECT_TRUE(fake.shortMessages.empty());
}

TEST(WinmmLibrary, OpenFailureLeavesThePortClosedAndWinmmUntouched) {
    FakeWinmm fake{{{GsSynth, Allocated}}};
    WinmmLibrary library(fake.Functions());
    MidiOutPort port(library);
    port.Open();
    EXPECT_FALSE(port.IsOpen());
    // On a port that failed to open, both sending and closing must stop before reaching WinMM.
    port.SendNote(0x3C, MidiOutPort::PressVelocity);
    port.Close();
    EXPECT_TRUE(fake.shortMessages.empty());
    EXPECT_TRUE(fake.closed.empty());
}

TEST(WinmmLibrary, ClosesTheOutputOnceAndSendsNothingAtClose) {
    FakeWinmm fake{{{GsSynth}}};
    WinmmLibrary library(fake.Functions());
    const MidiOutHandle handle = library.OpenA(MidiOutDeviceName);
    ASSERT_NE(handle, 0u);

    EXPECT_EQ(library.Close(handle), WinmmLibrary::NoError);
    // The second close is refused by the library itself, which is why the fake logs a single
    // close.
    EXPECT_EQ(library.Close(handle), WinmmLibrary::InvalidHandle);
    const std::uint8_t press[] = {0x90, 0x3C, 0x64};
    EXPECT_EQ(library.PutMIDIMessage(handle, press, 3), WinmmLibrary::InvalidHandle);
    EXPECT_EQ(fake.closed, std::vector<WinmmMidiOut>{FakeWinmm::HandleOf(0)});
    EXPECT_TRUE(fake.shortMessages.empty());

    // Opened again after closing, the output answers under a new handle.
    const MidiOutHandle again = library.OpenA(MidiOutDeviceName);
    // The fake gives device 0 the same HMIDIOUT each time, so the difference has to come from the
    // library. A handle kept from before the close therefore cannot reach the reopened output.
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, handle);
}

}  // namespace
}  // namespace varnolet
