/*
 * Drives SynthesizerMidiLibrary the way a MIDI client does, opening a device, putting messages and
 * closing it, and checks the return values, the lines on stderr and the sound that reaches an
 * audio server. Two fixtures set the environment before a test builds its library: one leads the
 * audio clients to sockets where nobody listens, the other to a PulseAudio server started once for
 * the suite. That server is shared, so the stream counts hold only if a test leaves it running and
 * without streams of its own. Sound is checked by recording a press on the server, finding its
 * onset and measuring pitch and level from there.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "synth/synthesizer_midi_library.h"
#include "midi/midi_out_port.h"
#include "no_new_threads.h"
#include "pulse_test_server.h"
#include "scoped_environment.h"
#include "tone_analysis.h"

namespace varnolet {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::PulseTestServer;
using testing_support::Rms;
using testing_support::ScopedEnvironment;
using testing_support::StrongestFrequency;
using Bytes = std::vector<std::uint8_t>;

constexpr double Rate = PulseTestServer::SampleRate;

// The fraction is cut off, not rounded. The tests add the result straight to indexes into a
// recording, which counts on one value per frame there.
std::size_t Frames(double seconds) { return static_cast<std::size_t>(seconds * Rate); }

// Hands the bytes over unchecked, so a test can also send a message that is too short. The result
// is the library's own: 0 when the message was taken, anything else when it was refused.
long Put(SynthesizerMidiLibrary& library, MidiOutHandle handle, const Bytes& message) {
    return library.PutMIDIMessage(handle, message.data(), message.size());
}

// Waits, boundedly, for what the output's own thread does in its own time.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    // The condition is tried before the deadline is looked at, so it runs at least once, and one
    // that turns true late in its last try still counts. The steady clock keeps a change of the
    // system time from stretching or cutting the wait.
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Keeps the device's JACK fallback away from any JACK server that happens to run.
void NoJackServer(ScopedEnvironment& environment) {
    // The process id keeps the name apart from that of another test process running at the same
    // time.
    environment.Set("JACK_DEFAULT_SERVER", "varnolet-test-none-" + std::to_string(getpid()));
}

// And its first choice away from the desktop's PipeWire, to the socket given, where none listens.
void NoPipeWireServer(ScopedEnvironment& environment, const std::string& socket) {
    environment.Set("PIPEWIRE_REMOTE", socket);
}

// Points the audio client at a socket nobody listens on, in an empty runtime directory.
class SynthesizerMidiLibraryWithoutServer : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's in place, so it needs a writable buffer,
        // and afterwards pattern holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "varnolet-no-server-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        // Only the runtime directory is created. The server and PipeWire sockets beside it stay
        // mere names, so a connection to them fails at once instead of waiting, unless a test
        // binds one itself.
        std::filesystem::create_directories(directory_ / "runtime");
        environment_.Set("XDG_RUNTIME_DIR", (directory_ / "runtime").string());
        environment_.Set("PULSE_SERVER", "unix:" + Socket());
        NoJackServer(environment_);
        NoPipeWireServer(environment_, PipeWireSocket());
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::string Socket() const { return (directory_ / "server").string(); }
    std::string PipeWireSocket() const { return (directory_ / "pipewire-0").string(); }

    std::filesystem::path directory_;
    ScopedEnvironment environment_;
};

TEST_F(SynthesizerMidiLibraryWithoutServer, DeviceDoesNotOpenAndOneLineSaysWhatWasTried) {
    SynthesizerMidiLibrary library;
    testing::internal::CaptureStderr();
    // With default options the outputs are tried one after another, and the single line must list
    // them in that order: PipeWire, PulseAudio, JACK, ALSA.
    EXPECT_EQ(library.OpenA(MidiOutDeviceName), 0u);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string pipeWire = "PipeWire at " + PipeWireSocket() + ": not running";
    // rfind with position 0 matches only at the very start, so this is a test for a prefix. The
    // reason that follows the PulseAudio address is left open.
    EXPECT_EQ(said.rfind("varnolet: no audio server answered (tried " + pipeWire + "; PulseAudio at unix:" + Socket() +
                             ": ",
                         0),
              0u)
        << said;
    EXPECT_NE(said.find("; JACK: "), std::string::npos) << said;
    EXPECT_NE(said.find("; ALSA: "), std::string::npos) << said;
    // The first newline must also be the last character, which means exactly one line was written.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;

    // A failed open can be repeated and fails the same way. It leaves no device behind, so neither
    // 0 nor the plausible handle 1 may be accepted below.
    EXPECT_EQ(library.OpenA(MidiOutDeviceName), 0u);
    EXPECT_NE(Put(library, 1, {0x90, 69, 100}), 0);
    EXPECT_NE(library.Close(0), 0);
    EXPECT_NE(library.Close(1), 0);
    EXPECT_EQ(library.Output(), nullptr);
}

// Too little memory for a thread's stack: the device does not open, and the line says
// that memory ran out rather than that an audio server did not answer.
TEST_F(SynthesizerMidiLibraryWithoutServer, WithoutAThreadTheDeviceDoesNotOpenAndTheLineSaysMemoryRanOut) {
    // ALSA is the only output listed, so no other output's failure can come first and change the
    // line expected below.
    SynthesizerMidiLibrary library({.synthesizerLibrary = "", .outputs = {SynthesizerMidiLibrary::OutputKind::Alsa}});
    testing::internal::CaptureStderr();
    // Starts at a value other than 0, so that the 0 checked below must have come from OpenA.
    MidiOutHandle opened = 1;
    {
        // The guard covers the open alone; it is gone before the captured text is read and the
        // checks run.
        const testing_support::NoNewThreads noThreads;
        opened = library.OpenA(MidiOutDeviceName);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, 0u);
    EXPECT_EQ(said, "varnolet: memory ran out: no thread could be started for the synthesizer.\n");
    EXPECT_EQ(library.Output(), nullptr);
}

TEST_F(SynthesizerMidiLibraryWithoutServer, ServerThatAcceptsAndNeverAnswersIsGivenUp) {
    // Nothing here calls accept. The kernel completes the client's connection from the listen
    // queue, so the client connects, sends its greeting and then waits for a reply that does not
    // come.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no terminator. The address was zeroed and the last byte is never written, so the
    // path still ends in a NUL.
    Socket().copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 8), 0);  // connections are queued and never served

    SynthesizerMidiLibrary library({.synthesizerLibrary = "", .outputs = {SynthesizerMidiLibrary::OutputKind::PulseAudio}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(library.OpenA(MidiOutDeviceName), 0u);
    const std::string said = testing::internal::GetCapturedStderr();
    // The whole text is compared, so the limit of 2000 ms is fixed here too: changing it in the
    // library means changing this line.
    EXPECT_EQ(said, "varnolet: no audio server answered (tried PulseAudio at unix:" + Socket() +
                        ": no answer within 2000 ms).\n");
    close(listener);
}

TEST(SynthesizerMidiLibraryLoading, MissingSynthesizerLibraryIsNamedWithItsPackage) {
    // No fixture is needed, since the open must end at the missing library and say nothing about
    // audio servers.
    SynthesizerMidiLibrary library({.synthesizerLibrary = "libfluidsynth-not-here.so.3"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(library.OpenA(MidiOutDeviceName), 0u);
    EXPECT_EQ(library.OpenA(MidiOutDeviceName), 0u);
    const std::string said = testing::internal::GetCapturedStderr();
    // Takes the first line with its newline. Without any newline, npos + 1 wraps to 0 and the line
    // is empty, which fails the next check.
    const std::string line = said.substr(0, said.find('\n') + 1);
    // The loader's own reason stands between the parentheses and is not compared; only the text
    // before and after it is fixed.
    EXPECT_EQ(line.rfind("varnolet: cannot load the synthesizer library libfluidsynth-not-here.so.3 (", 0), 0u) << said;
    EXPECT_NE(line.find("); install the Debian package libfluidsynth3.\n"), std::string::npos) << said;
    EXPECT_EQ(said, line + line) << "one line for each failed open";
}

// A server of the test's own, shared by the tests of this suite.
class SynthesizerMidiLibraryWithServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!PulseTestServer::Installed()) return;
        server_ = std::make_unique<PulseTestServer>();
        // A failure here is kept rather than reported, and SetUp asserts on it, so a server that
        // did not start fails each test with the reason.
        startError_ = server_->Start();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        // Has to come first: without the installed programs server_ is null, and the lines below
        // would dereference it.
        if (!PulseTestServer::Installed()) GTEST_SKIP() << "pulseaudio (or its clients parec and pactl) is not installed";
        ASSERT_EQ(startError_, "");
        environment_.Set("XDG_RUNTIME_DIR", server_->RuntimeDirectory());
        environment_.Set("PULSE_SERVER", server_->Address());
        NoJackServer(environment_);
        NoPipeWireServer(environment_, server_->RuntimeDirectory() + "/pipewire-0");
    }

    int PlayingStreams() const { return server_->PlayingStreams(); }

    // What the server played while a key was held for hold and then released.
    std::vector<float> RecordPress(SynthesizerMidiLibrary& library, MidiOutHandle handle, std::uint8_t key,
                                   std::chrono::milliseconds hold) {
        const std::string recording = server_->RuntimeDirectory() + "/recording.raw";
        EXPECT_EQ(server_->StartRecording(recording), "");
        // Gives the recording a short lead of silence, so the start of the note is not cut off.
        // Its length is not exact, which is why the callers look for the onset.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(Put(library, handle, {0x90, key, 100}), 0);
        std::this_thread::sleep_for(hold);
        // By the MIDI convention a note-on with velocity 0 is a release.
        EXPECT_EQ(Put(library, handle, {0x90, key, 0}), 0);
        // Leaves time for the release to die away inside the recording. A hold of 700 ms gives
        // about 2 s in all: 100 ms of lead, 700 ms of note, 1200 ms of tail.
        std::this_thread::sleep_for(1200ms);
        return server_->StopRecording();
    }

    static std::unique_ptr<PulseTestServer> server_;
    static std::string startError_;
    ScopedEnvironment environment_;
};

std::unique_ptr<PulseTestServer> SynthesizerMidiLibraryWithServer::server_;
std::string SynthesizerMidiLibraryWithServer::startError_;

// Where the sound first reaches a quarter of its peak; the size when it never does.
std::size_t Onset(std::span<const float> sound) {
    // With a peak of 0.8 the onset is the first sample of at least 0.2 either way, so faint noise
    // ahead of the note is passed over. A silent recording needs the test for a zero peak: no
    // sample is below 0, and the loop would otherwise stop at index 0 and report a sound.
    const float peak = testing_support::Peak(sound);
    std::size_t onset = 0;
    while (onset < sound.size() && (peak == 0.0F || std::abs(sound[onset]) < 0.25F * peak)) ++onset;
    return onset;
}

TEST_F(SynthesizerMidiLibraryWithServer, OnlyTheExactDeviceNameOpens) {
    SynthesizerMidiLibrary library;
    using namespace std::string_view_literals;
    // The names are string views made with sv, which keeps the full length. Built from a plain
    // literal, the last one would end at its NUL and equal the real name.
    const struct {
        const char* what;
        std::string_view name;
    } others[] = {
        {"no name", ""sv},
        {"a prefix", "Microsoft GS Wavetable"sv},
        {"another case", "microsoft gs wavetable synth"sv},
        {"a blank after", "Microsoft GS Wavetable Synth "sv},
        {"a NUL after", "Microsoft GS Wavetable Synth\0"sv},
    };
    for (const auto& other : others) EXPECT_EQ(library.OpenA(other.name), 0u) << other.what;
    EXPECT_EQ(PlayingStreams(), 0);

    const MidiOutHandle handle = library.OpenA("Microsoft GS Wavetable Synth");
    EXPECT_NE(handle, 0u);
    // The stream is counted although no note has been played: PlayingStreams includes one that is
    // corked, as a newly opened one is.
    EXPECT_EQ(PlayingStreams(), 1);
    // The device has one client at a time.
    EXPECT_EQ(library.OpenA(MidiOutDeviceName), 0u);
    EXPECT_EQ(PlayingStreams(), 1);
}

TEST_F(SynthesizerMidiLibraryWithServer, PressSoundsOnTheServerUntilTheReleaseAndNothingIsSaid) {
    // Capturing starts before the library is built and ends after Close, so a line written at any
    // point of the device's life fails the test.
    testing::internal::CaptureStderr();
    SynthesizerMidiLibrary library;
    const MidiOutHandle handle = library.OpenA(MidiOutDeviceName);
    ASSERT_NE(handle, 0u);
    // Ensures the sound goes by way of the server being recorded, not another output.
    ASSERT_STREQ(library.Output()->Name(), "PulseAudio");
    const std::vector<float> sound = RecordPress(library, handle, 69, 700ms);
    library.Close(handle);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const std::span<const float> all(sound);
    const std::size_t onset = Onset(all);
    // The note is held for 0.7 s, so 0.65 s from the onset still lies within it. A silent
    // recording has its onset at the end and fails here.
    ASSERT_LT(onset + Frames(0.65), all.size()) << "nothing reached the server";
    // The pitch over sound the server really played: a dropout would blur it.
    const std::span<const float> tone = testing_support::FirstStretchWithoutDropouts(all, onset + Frames(0.05), Frames(0.3));
    ASSERT_FALSE(tone.empty()) << "no 0.3 s of the held note without a dropout";
    // Key 69 is the A at 440 Hz. The scan goes from 50 to 2500 Hz in steps of 1 Hz, and 3 Hz
    // either way is accepted.
    EXPECT_NEAR(StrongestFrequency(tone, Rate, 50.0, 2500.0, 1.0), 440.0, 3.0);
    // The last 100 ms begin about a second after the release. They must lie 60 dB below the held
    // note, a factor of 1000 in level.
    const std::span<const float> end = all.last(Frames(0.1));
    EXPECT_LT(Rms(end), Rms(tone) * 1e-3) << "the release did not end the note";
    // Dropouts are written to the test report and do not fail the test, as they can come from a
    // busy machine.
    RecordProperty("dropouts_in_note", static_cast<int>(testing_support::Dropouts(all, onset, onset + Frames(0.65))));
}

TEST_F(SynthesizerMidiLibraryWithServer, SilentStreamSleepsAndTheNextPressSoundsAgain) {
    SynthesizerMidiLibrary library;
    const MidiOutHandle handle = library.OpenA(MidiOutDeviceName);
    ASSERT_NE(handle, 0u);
    // The reference is good only while the device is open; after a Close, Output returns null.
    const AudioOutput& output = *library.Output();
    // Opened asleep: nothing renders before the first note.
    EXPECT_EQ(output.State(), AudioOutputState::Idle);
    EXPECT_EQ(output.Counters().renders, 0u);
    EXPECT_EQ(server_->CorkedStreams(), 1);

    // The second round is the one that shows a stream put to sleep after a note can be woken
    // again.
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        const std::vector<float> sound = RecordPress(library, handle, 60, 300ms);
        EXPECT_LT(Onset(sound), sound.size()) << "the press did not sound";
        // The output turns idle only when the released note has died away, so this is waited for
        // rather than expected at once.
        ASSERT_TRUE(Eventually([&] { return output.State() == AudioOutputState::Idle; }))
            << AudioOutputStateName(output.State());
        EXPECT_EQ(server_->CorkedStreams(), 1);
        // The server answers the stop with one last request for sound, which is left
        // unanswered; after that nothing wakes the output.
        std::this_thread::sleep_for(200ms);
        const AudioOutputCounters before = output.Counters();
        std::this_thread::sleep_for(500ms);
        const AudioOutputCounters after = output.Counters();
        EXPECT_EQ(after.renders, before.renders) << "rendering while nothing sounds";
        EXPECT_EQ(after.wakeups, before.wakeups) << "waking while nothing sounds";
    }
}

TEST_F(SynthesizerMidiLibraryWithServer, PressSoundsOneSecondAfterTheServerIsBack) {
    SynthesizerMidiLibrary library;
    const MidiOutHandle handle = library.OpenA(MidiOutDeviceName);
    ASSERT_NE(handle, 0u);
    const AudioOutput& output = *library.Output();
    Put(library, handle, {0x90, 64, 100});
    std::this_thread::sleep_for(100ms);

    server_->Kill();
    // Waits until the output has noticed the loss, so that the release below really falls into the
    // gap.
    ASSERT_TRUE(Eventually([&] { return output.State() != AudioOutputState::Sounding; }));
    // A release and a press while there is no server reach nothing and harm nothing.
    EXPECT_EQ(Put(library, handle, {0x90, 64, 0}), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(server_->Start(), "");
    // Taken once Start has returned. The press is timed from here with sleep_until, so the time
    // spent starting the recorder counts towards the one second.
    const auto back = Clock::now();

    const std::string recording = server_->RuntimeDirectory() + "/after-restart.raw";
    ASSERT_EQ(server_->StartRecording(recording), "");
    std::this_thread::sleep_until(back + 1s);
    EXPECT_EQ(Put(library, handle, {0x90, 69, 100}), 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Put(library, handle, {0x90, 69, 0}), 0);
    std::this_thread::sleep_for(200ms);
    const std::vector<float> sound = server_->StopRecording();

    EXPECT_GE(output.Counters().reconnections, 1u);
    const std::size_t onset = Onset(sound);
    // The key is held for 0.5 s, so 0.4 s after the onset is still inside the note.
    ASSERT_LT(onset + Frames(0.4), sound.size()) << "the press after the restart did not sound";
    const std::span<const float> tone =
        testing_support::FirstStretchWithoutDropouts(sound, onset + Frames(0.05), Frames(0.3));
    ASSERT_FALSE(tone.empty()) << "onset " << onset << " of " << sound.size() << ", dropouts "
                               << testing_support::Dropouts(sound, onset, sound.size()) << ", underflows "
                               << output.Counters().underflows;
    // Key 64, held when the server died, lies near 330 Hz. Finding 440 Hz shows that the new press
    // is what sounds, not the old note.
    EXPECT_NEAR(StrongestFrequency(tone, Rate, 50.0, 2500.0, 1.0), 440.0, 3.0);
    // Reconnecting must leave one stream on the new server, not a second one beside it.
    EXPECT_EQ(PlayingStreams(), 1);
}

TEST_F(SynthesizerMidiLibraryWithServer, CloseReleasesTheDeviceOnceAndKillsItsHandle) {
    SynthesizerMidiLibrary library;
    const MidiOutHandle handle = library.OpenA(MidiOutDeviceName);
    ASSERT_NE(handle, 0u);
    // A handle that was never given out is refused and must not disturb the open device, whose
    // stream is still there afterwards.
    EXPECT_NE(Put(library, handle + 1, {0x90, 69, 100}), 0);
    EXPECT_NE(library.Close(handle + 1), 0);
    EXPECT_EQ(PlayingStreams(), 1);

    EXPECT_EQ(library.Close(handle), 0);
    EXPECT_EQ(PlayingStreams(), 0);
    EXPECT_EQ(library.Output(), nullptr);
    EXPECT_NE(library.Close(handle), 0);
    EXPECT_NE(Put(library, handle, {0x90, 69, 100}), 0);

    const MidiOutHandle again = library.OpenA(MidiOutDeviceName);
    ASSERT_NE(again, 0u);
    // A new open must not reuse the old number; otherwise a late call with the closed handle would
    // reach the new device.
    EXPECT_NE(again, handle);
    EXPECT_NE(Put(library, handle, {0x90, 69, 100}), 0);
    EXPECT_EQ(Put(library, again, {0x90, 69, 100}), 0);
    // A note-on needs three bytes, so this one is refused even though the handle is valid.
    EXPECT_NE(Put(library, again, {0x90, 69}), 0);
}

TEST_F(SynthesizerMidiLibraryWithServer, DeviceStillOpenIsReleasedWithTheLibrary) {
    {
        SynthesizerMidiLibrary library;
        ASSERT_NE(library.OpenA(MidiOutDeviceName), 0u);
        ASSERT_EQ(PlayingStreams(), 1);
    }
    // Counted right after the library's destructor, which therefore has to take the stream off the
    // server before it returns.
    EXPECT_EQ(PlayingStreams(), 0);
}

TEST_F(SynthesizerMidiLibraryWithServer, FailedOpenLeavesNothingBehind) {
    SynthesizerMidiLibrary library;
    {
        // Overrides the fixture's address for this block only. The second open uses the same
        // library object and succeeds, so the address must be looked up afresh at each open and
        // not remembered from the failed one.
        ScopedEnvironment unreachable;
        unreachable.Set("PULSE_SERVER", "unix:" + server_->RuntimeDirectory() + "/nobody-listens");
        testing::internal::CaptureStderr();
        EXPECT_EQ(library.OpenA(MidiOutDeviceName), 0u);
        // The text is not checked here, but the call is needed to end the capture.
        testing::internal::GetCapturedStderr();
    }
    EXPECT_NE(library.OpenA(MidiOutDeviceName), 0u);
    EXPECT_EQ(PlayingStreams(), 1);
}

// The open runs on a worker thread while the window starts; the calls after it come
// from the window's thread.
struct Scheduling {
    int policy;
    // A lower value gets more processor time, so a raised thread shows a negative number.
    int nice;
    int rtPriority;  // 1-99 under a real-time policy, else 0
};

// The scheduling of each of this process's threads of that name.
std::vector<Scheduling> ThreadScheduling(const std::string& name) {
    std::vector<Scheduling> found;
    // Linux lists one directory per thread here. The kernel keeps at most 15 characters of a
    // thread's name, so a longer name passed in would match nothing.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name) continue;
        std::ifstream statFile(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // The fields after the name in parentheses: state is field 3, nice 19, rt_priority
        // 40, policy 41.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
        // The text was cut after the last closing parenthesis, because the name itself may hold
        // blanks or parentheses. The first value is thus field 3, and field n stands at index n -
        // 3: nice at 16, rt_priority at 37, policy at 38.
        found.push_back({std::stoi(values.at(41 - 3)), std::stoi(values.at(19 - 3)), std::stoi(values.at(40 - 3))});
    }
    return found;
}

TEST_F(SynthesizerMidiLibraryWithServer, OpenOnAWorkerThreadThenPlayFromAnother) {
    SynthesizerMidiLibrary library;
    MidiOutHandle handle = 0;
    // Neither -1 can pass the checks below, so both values must have been set by the thread.
    int openerPolicy = -1;
    int openerNice = -1;
    // Joining before the handle is read avoids a data race. It also means the opening thread is
    // gone when the first note is played, so the device cannot depend on it.
    std::thread([&] {
        handle = library.OpenA(MidiOutDeviceName);
        // Both calls must run inside this thread, since 0 stands for the caller and Linux keeps
        // the nice value per thread. A new thread inherits both settings, so the expected values
        // count on the tests being run at normal priority.
        openerPolicy = sched_getscheduler(0);
        openerNice = getpriority(PRIO_PROCESS, 0);
    }).join();
    ASSERT_NE(handle, 0u);
    const std::vector<float> sound = RecordPress(library, handle, 72, 300ms);
    EXPECT_LT(Onset(sound), sound.size());

    // Only the thread that renders runs above the others: real time where the system
    // allows it, else at a raised nice value. The thread that opened is left as it was.
    // Real time, it stays below the audio server's own threads, which take its sound
    // (PulseAudio's at 5 by default, PipeWire's data loop at 88).
    EXPECT_EQ(openerPolicy, SCHED_OTHER);
    EXPECT_EQ(openerNice, 0);
    const auto renderers = ThreadScheduling("threaded-ml");
    // Exactly one match is required, so a thread left over from another device would fail here.
    ASSERT_EQ(renderers.size(), 1u);
    EXPECT_TRUE(renderers[0].policy == SCHED_FIFO || renderers[0].nice < 0)
        << "policy " << renderers[0].policy << ", nice " << renderers[0].nice;
    if (renderers[0].policy == SCHED_FIFO) {
        // With the server's threads at 5, the renderer may have a real-time priority from 1 to 4.
        constexpr int PulseAudioServerPriority = 5;
        EXPECT_GE(renderers[0].rtPriority, 1);
        EXPECT_LT(renderers[0].rtPriority, PulseAudioServerPriority) << "not below the audio server's own threads";
    }
    EXPECT_EQ(library.Close(handle), 0);
}

}  // namespace
}  // namespace varnolet
