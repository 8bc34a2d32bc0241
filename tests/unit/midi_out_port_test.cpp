/*
 * Checks the port against a library that records calls: a successful open yields a handle that
 * later notes and the close use, while a failed one leaves the port silent. Open comes first in
 * each test.
 */
#include <gtest/gtest.h>

#include "recording_midi_library.h"
#include "midi/midi_out_port.h"

namespace varnolet {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::RecordingMidiLibrary;

TEST(MidiOutPort, OpensTheNamedDeviceAndSendsThreeByteNoteOns) {
    RecordingMidiLibrary library;
    MidiOutPort port(library);
    port.Open();
    ASSERT_EQ(library.openedNames, std::vector<std::string>{"Microsoft GS Wavetable Synth"});
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Handle(), 7u);

    port.SendNote(60, MidiOutPort::PressVelocity);
    port.SendNote(60, MidiOutPort::ReleaseVelocity);
    // 60 is 0x3C; the release is also a note-on (0x90), told apart only by velocity 0.
    EXPECT_EQ(library.messages, (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x00}}));
    EXPECT_EQ(library.messageHandles, (std::vector<MidiOutHandle>{7, 7}));
}

TEST(MidiOutPort, ClosesOnceAndSendsNothingAtClose) {
    RecordingMidiLibrary library;
    MidiOutPort port(library);
    port.Open();
    port.Close();
    // The first Close gives up the handle, so a repeat must not reach the library.
    port.Close();
    EXPECT_EQ(library.closedHandles, std::vector<MidiOutHandle>{7});
    EXPECT_TRUE(library.messages.empty());
    EXPECT_FALSE(port.IsOpen());
}

TEST(MidiOutPort, DeviceThatDoesNotOpenIsNeverCalledAgain) {
    RecordingMidiLibrary library;
    library.handleToGive = 0;
    MidiOutPort port(library);
    port.Open();
    EXPECT_FALSE(port.IsOpen());
    // With handle 0, both SendNote and Close must return without calling the library.
    port.SendNote(60, MidiOutPort::PressVelocity);
    port.Close();
    EXPECT_TRUE(library.messages.empty());
    EXPECT_TRUE(library.closedHandles.empty());
}

}  // namespace
}  // namespace varnolet
