/*
 * Drives FluidSynthLibrary through opening, messages and closing, and judges it by its return
 * values and by what a PulseAudio server sees: the streams playing there and the sound recorded
 * from it. One fixture points the environment at a socket with no server behind it, the other at a
 * server shared by its whole suite. Each sets the variables before the test body runs, because
 * OpenA has to find the server through them. Across the tests a handle of 0 means a failed open,
 * while 0 from a put or a close means success.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "midi/fluid_synth_library.h"
#include "midi/midi_out_port.h"
#include "pulse_test_server.h"
#include "scoped_environment.h"
#include "tone_analysis.h"

namespace varnolet {
namespace {

using namespace std::chrono_literals;
using testing_support::PulseTestServer;
using testing_support::Rms;
using testing_support::ScopedEnvironment;
using testing_support::StrongestFrequency;
using Bytes = std::vector<std::uint8_t>;

// The vector's own size goes along as the message length, so a test can send a message cut short
// just by listing fewer bytes.
long Put(FluidSynthLibrary& library, MidiOutHandle handle, const Bytes& message) {
    return library.PutMIDIMessage(handle, message.data(), message.size());
}

// Points the audio client at a socket nobody listens on, in an empty runtime directory.
class FluidSynthLibraryWithoutServer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnolet-no-server-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so the directory can only be taken
        // from pattern after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::filesystem::create_directories(directory_ / "runtime");
        environment_.Set("XDG_RUNTIME_DIR", (directory_ / "runtime").string());
        environment_.Set("PULSE_SERVER", "unix:" + (directory_ / "nobody-listens").string());
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;
    ScopedEnvironment environment_;
};

TEST_F(FluidSynthLibraryWithoutServer, DeviceDoesNotOpenAndNothingElseFails) {
    FluidSynthLibrary library;
    EXPECT_EQ(library.OpenA(MidiOutDeviceName), 0u);
    EXPECT_EQ(library.OpenA(MidiOutDeviceName), 0u);
    // No open succeeded, so 1 is a handle never given out, and 0 is what the failed opens
    // returned; neither may be accepted.
    EXPECT_NE(Put(library, 1, {0x90, 69, 100}), 0);
    EXPECT_NE(library.Close(0), 0);
    EXPECT_NE(library.Close(1), 0);
}

// A server of the test's own, shared by the tests of this suite.
class FluidSynthLibraryWithServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!PulseTestServer::Installed()) return;
        server_ = std::make_unique<PulseTestServer>();
        // The error is kept, not asserted here, so that SetUp reports it in each test that needed
        // the server.
        startError_ = server_->Start();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        // This check must stay ahead of the lines below: without an installed server server_ is
        // null, and skipping here also keeps the test body from running.
        if (!PulseTestServer::Installed()) GTEST_SKIP() << "pulseaudio (or its clients parec and pactl) is not installed";
        ASSERT_EQ(startError_, "");
        environment_.Set("XDG_RUNTIME_DIR", server_->RuntimeDirectory());
        environment_.Set("PULSE_SERVER", server_->Address());
    }

    int PlayingStreams() const { return server_->PlayingStreams(); }

    static std::unique_ptr<PulseTestServer> server_;
    static std::string startError_;
    ScopedEnvironment environment_;
};

std::unique_ptr<PulseTestServer> FluidSynthLibraryWithServer::server_;
std::string FluidSynthLibraryWithServer::startError_;

TEST_F(FluidSynthLibraryWithServer, OnlyTheExactDeviceNameOpens) {
    FluidSynthLibrary library;
    using namespace std::string_view_literals;
    // The sv suffix keeps the trailing NUL of the last name in its length, 29 characters against
    // 28. As a plain C string it would end at the NUL and equal the real name.
    for (std::string_view name : {""sv, "Microsoft GS Wavetable"sv, "microsoft gs wavetable synth"sv,
                                  "Microsoft GS Wavetable Synth "sv, "Microsoft GS Wavetable Synth\0"sv}) {
        EXPECT_EQ(library.OpenA(name), 0u) << '"' << name << '"';
    }
    EXPECT_EQ(PlayingStreams(), 0);

    const MidiOutHandle handle = library.OpenA("Microsoft GS Wavetable Synth");
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(PlayingStreams(), 1);
    // The device has one client at a time.
    EXPECT_EQ(library.OpenA(MidiOutDeviceName), 0u);
    EXPECT_EQ(PlayingStreams(), 1);
}

TEST_F(FluidSynthLibraryWithServer, PressSoundsOnTheServerUntilTheRelease) {
    const std::string recording = server_->RuntimeDirectory() + "/recording.raw";
    ASSERT_EQ(server_->StartRecording(recording), "");
    FluidSynthLibrary library;
    const MidiOutHandle handle = library.OpenA(MidiOutDeviceName);
    ASSERT_NE(handle, 0u);

    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Put(library, handle, {0x90, 69, 100}), 0);
    std::this_thread::sleep_for(700ms);
    // A note-on with velocity 0 is MIDI's other way of writing a note-off.
    EXPECT_EQ(Put(library, handle, {0x90, 69, 0}), 0);
    std::this_thread::sleep_for(1200ms);
    const std::vector<float> sound = server_->StopRecording();

    const double rate = PulseTestServer::SampleRate;
    const std::span<const float> all(sound);
    ASSERT_GT(all.size(), static_cast<std::size_t>(1.5 * rate));
    const float peak = testing_support::Peak(all);
    ASSERT_GT(peak, 0.0F) << "nothing reached the server";
    // The recording starts before the note, so the onset is searched for: the first sample to
    // reach a quarter of the peak, whatever the loudness.
    std::size_t onset = 0;
    while (std::abs(all[onset]) < 0.25F * peak) ++onset;
    ASSERT_LT(onset + static_cast<std::size_t>(0.55 * rate), all.size());
    // The window runs from 50 to 550 ms after the onset, past the attack and inside the 700 ms the
    // key is held. The assertion above keeps it within the recording.
    const std::span<const float> tone = all.subspan(onset + static_cast<std::size_t>(0.05 * rate),
                                                    static_cast<std::size_t>(0.5 * rate));
    // Key 69 is the A at 440 Hz.
    EXPECT_NEAR(StrongestFrequency(tone, rate, 50.0, 2500.0, 1.0), 440.0, 3.0);
    // The last 100 ms begin about 1.1 s after the release, and must be at least 60 dB below the
    // held tone.
    const std::span<const float> end = all.last(static_cast<std::size_t>(0.1 * rate));
    EXPECT_LT(Rms(end), Rms(tone) * 1e-3) << "the release did not end the note";
}

TEST_F(FluidSynthLibraryWithServer, CloseReleasesTheDeviceOnceAndKillsItsHandle) {
    FluidSynthLibrary library;
    const MidiOutHandle handle = library.OpenA(MidiOutDeviceName);
    ASSERT_NE(handle, 0u);
    EXPECT_NE(Put(library, handle + 1, {0x90, 69, 100}), 0);
    EXPECT_NE(library.Close(handle + 1), 0);
    EXPECT_EQ(PlayingStreams(), 1);

    EXPECT_EQ(library.Close(handle), 0);
    EXPECT_EQ(PlayingStreams(), 0);
    EXPECT_NE(library.Close(handle), 0);
    EXPECT_NE(Put(library, handle, {0x90, 69, 100}), 0);

    const MidiOutHandle again = library.OpenA(MidiOutDeviceName);
    ASSERT_NE(again, 0u);
    // A fresh handle for each open keeps a stale one from reaching the device's next client, as
    // the next line checks.
    EXPECT_NE(again, handle);
    EXPECT_NE(Put(library, handle, {0x90, 69, 100}), 0);
    EXPECT_EQ(Put(library, again, {0x90, 69, 100}), 0);
    // A note-on needs two data bytes; with the velocity left out it is refused even on a live
    // handle.
    EXPECT_NE(Put(library, again, {0x90, 69}), 0);
}

TEST_F(FluidSynthLibraryWithServer, DeviceStillOpenIsReleasedWithTheLibrary) {
    {
        FluidSynthLibrary library;
        ASSERT_NE(library.OpenA(MidiOutDeviceName), 0u);
        // Without a stream seen here, the zero after the block would prove nothing. Close is left
        // out on purpose: the destructor alone has to end the stream.
        ASSERT_EQ(PlayingStreams(), 1);
    }
    EXPECT_EQ(PlayingStreams(), 0);
}

TEST_F(FluidSynthLibraryWithServer, FailedOpenLeavesNothingBehind) {
    FluidSynthLibrary library;
    {
        // Overrides the fixture's address for this block only; its end brings the real server back
        // for the second open. The library is built before the change, so the address has to be
        // looked up at each open.
        ScopedEnvironment unreachable;
        unreachable.Set("PULSE_SERVER", "unix:" + server_->RuntimeDirectory() + "/nobody-listens");
        EXPECT_EQ(library.OpenA(MidiOutDeviceName), 0u);
    }
    EXPECT_NE(library.OpenA(MidiOutDeviceName), 0u);
    EXPECT_EQ(PlayingStreams(), 1);
}

}  // namespace
}  // namespace varnolet
