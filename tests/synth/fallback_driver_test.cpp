// FluidSynth's own drivers, the device's last resort: how long each is waited for, and a
// driver that answers only after its wait was over is closed, not left holding a JACK
// client (or the ALSA device) for the rest of the run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "synth/audio_outputs_in_turn.h"
#include "synth/fluid_driver_output.h"
#include "synth/gm_synthesizer.h"
#include "synth/synthesizer_source.h"
#include "scoped_environment.h"

namespace varnolet {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing_support::ScopedEnvironment;

TEST(FallbackDriverWait, WhatIsLeftOfTheOpensBudgetWithinBounds) {
    struct Row {
        milliseconds sinceOpenBegan;
        milliseconds wait;
        const char* why;
    };
    const Row rows[] = {
        {0ms, 500ms, "everything before failed at once: the longest wait, not the whole budget"},
        {1500ms, 500ms, "a budget left larger than the longest wait"},
        {2000ms, 500ms, "the budget left is exactly the longest wait"},
        {2100ms, 400ms, "what is left of the budget"},
        {2300ms, 200ms, "the budget left is exactly the shortest wait"},
        {2450ms, 200ms, "nearly out of budget: still really tried"},
        {2600ms, 200ms, "past the budget (PulseAudio took its whole wait): still really tried"},
        {30000ms, 200ms, "a PulseAudio socket that hung for 30 s"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FallbackDriverWait(row.sinceOpenBegan).count(), row.wait.count())
            << row.sinceOpenBegan.count() << " ms after the open began: " << row.why;
    }
}

// A JACK server of the test's own (the dummy backend: no sound card), reached by name.
class JackTestServer {
public:
    JackTestServer() : name_("varnolet-test-" + std::to_string(getpid())) {}
    ~JackTestServer() {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }
    JackTestServer(const JackTestServer&) = delete;
    JackTestServer& operator=(const JackTestServer&) = delete;

    static bool Installed() { return access("/usr/bin/jackd", X_OK) == 0 && access("/usr/bin/jack_lsp", X_OK) == 0; }

    bool Start() {
        server_ = fork();
        if (server_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execl("/usr/bin/jackd", "jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r", "44100", "-p",
                  "256", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (server_ < 0) return false;
        for (int tries = 0; tries < 100; ++tries) {
            if (Ports().find("system:") != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    const std::string& Name() const { return name_; }

    // jack_lsp's list of the server's ports.
    std::string Ports() const {
        const std::string command = "JACK_NO_START_SERVER=1 jack_lsp -s '" + name_ + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return "";
        std::string ports;
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe)) ports += buffer;
        pclose(pipe);
        return ports;
    }
    bool HasOurClient() const { return Ports().find("Varnolet") != std::string::npos; }

private:
    std::string name_;
    pid_t server_ = -1;
};

std::shared_ptr<SynthesizerSource> Source() {
    auto synthesizer = GmSynthesizer::Create();
    return synthesizer ? std::make_shared<SynthesizerSource>(std::move(synthesizer)) : nullptr;
}

TEST(FluidDriverOutput, DriverThatAnswersAfterItsWaitIsClosed) {
    if (!JackTestServer::Installed()) GTEST_SKIP() << "jackd2 (jackd, jack_lsp) is not installed";
    JackTestServer server;
    ASSERT_TRUE(server.Start()) << "jackd -d dummy did not start";
    ScopedEnvironment environment;
    environment.Set("JACK_DEFAULT_SERVER", server.Name());
    environment.Set("JACK_NO_START_SERVER", "1");

    // Waited for, the driver joins the server as a client of our name, and leaves it
    // when the output goes: what the test looks for below is there to be seen.
    {
        const auto source = Source();
        ASSERT_NE(source, nullptr) << "no General MIDI soundfont on this system";
        std::string why;
        FluidDriverOutput::Settings settings;
        settings.wait = 5s;
        auto output = FluidDriverOutput::Open("jack", source, settings, &why);
        ASSERT_NE(output, nullptr) << why;
        EXPECT_TRUE(server.HasOurClient());
        output.reset();
        EXPECT_FALSE(server.HasOurClient());
    }

    // Not waited for: the open gives up at once, and the driver, which answers later on
    // its own thread, is closed as soon as it does.
    const auto source = Source();
    ASSERT_NE(source, nullptr);
    std::string why;
    FluidDriverOutput::Settings settings;
    settings.wait = 0ms;
    EXPECT_EQ(FluidDriverOutput::Open("jack", source, settings, &why), nullptr);
    EXPECT_EQ(why, "JACK: no answer within 0 ms");
    // Long enough for a busy machine to have answered (it takes tens of milliseconds).
    const auto deadline = std::chrono::steady_clock::now() + 4s;
    bool seen = false;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool there = server.HasOurClient();
        if (seen && !there) break;
        seen = seen || there;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(server.HasOurClient()) << "the late driver still holds its JACK client";
}

}  // namespace
}  // namespace varnolet
