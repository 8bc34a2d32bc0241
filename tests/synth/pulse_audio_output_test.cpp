/*
 * Provokes real underflows in a PulseAudio output against a private test server and checks the
 * buffer size after each one. The test raises a flag in the source, the next interleaved render
 * sleeps, and the output's underflow counter is polled until it rises. The size is then compared
 * with one computed from that counter and the settings. The server has to be running, and the
 * environment pointed at it, before the output is opened.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "audio/pulse_audio_output.h"
#include "pulse_test_server.h"
#include "scoped_environment.h"

namespace varnolet {
namespace {

using namespace std::chrono_literals;
using testing_support::PulseTestServer;
using testing_support::ScopedEnvironment;

// A tone that always sounds; asked to, it stalls one render, as a busy machine does.
class StallingSource final : public AudioSource {
public:
    std::atomic<bool> stallNext{false};

    void RenderInterleaved(float* stereo, std::size_t frames) override {
        // The exchange clears the request as it reads it, so one request delays a single render.
        if (stallNext.exchange(false)) std::this_thread::sleep_for(300ms);
        for (std::size_t i = 0; i < frames; ++i, ++phase_) {
            stereo[2 * i] = stereo[2 * i + 1] = 0.1F * static_cast<float>(std::sin(phase_ * 0.0627));
        }
    }
    void RenderPlanar(float* left, float* right, std::size_t frames) override {
        for (std::size_t i = 0; i < frames; ++i) left[i] = right[i] = 0.0F;
    }
    bool TakeMessages() override { return false; }
    bool Sounding() const override { return true; }
    void DropUnheardSound() override {}

private:
    // Carried across calls, so the sine runs on unbroken from one block to the next.
    std::size_t phase_ = 0;
};

// The condition is tested before the clock, so it is tried at least once even with a zero limit.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Each time the server runs dry the buffer doubles, from its first size up to its
// longest: one underflow gives twice the first size, not the longest at once.
TEST(PulseAudioOutputUnderflow, EachUnderflowDoublesTheBufferUpToItsLongest) {
    if (!PulseTestServer::Installed()) GTEST_SKIP() << "pulseaudio (or its clients parec and pactl) is not installed";
    PulseTestServer server;
    ASSERT_EQ(server.Start(), "");
    ScopedEnvironment environment;
    environment.Set("XDG_RUNTIME_DIR", server.RuntimeDirectory());
    environment.Set("PULSE_SERVER", server.Address());

    // Declared before the output that renders from it, so it is destroyed after it.
    StallingSource source;
    PulseAudioOutput::Settings settings;
    std::string why;
    const auto output = PulseAudioOutput::Open(source, settings, &why);
    ASSERT_NE(output, nullptr) << why;
    ASSERT_TRUE(Eventually([&] { return output->State() == AudioOutputState::Sounding; }, 5s));
    // The tone plays through its first buffer before the stalls begin.
    std::this_thread::sleep_for(300ms);

    // With a first size of 1000 and a longest of 3000, counts of 0, 1, 2 and 3 give 1000, 2000,
    // 3000 and 3000.
    const auto expected = [&](std::uint64_t underflows) {
        std::size_t frames = settings.bufferFrames;
        for (std::uint64_t i = 0; i < underflows && frames < settings.longestBufferFrames; ++i) {
            frames = std::min(frames * 2, settings.longestBufferFrames);
        }
        return frames;
    };
    // Underflows during start-up count too, so nothing here assumes zero.
    const std::uint64_t before = output->Counters().underflows;
    EXPECT_EQ(output->BufferFrames(), expected(before));
    for (int stall = 0; stall < 4; ++stall) {
        const std::uint64_t underflows = output->Counters().underflows;
        source.stallNext = true;
        ASSERT_TRUE(Eventually([&] { return output->Counters().underflows > underflows; }, 5s)) << "stall " << stall;
        std::this_thread::sleep_for(100ms);
        // Read again because one stall may cause several underflows.
        const std::uint64_t now = output->Counters().underflows;
        EXPECT_EQ(output->BufferFrames(), expected(now)) << now << " underflows";
    }
    // Four stalls mean at least four doublings, enough while the longest size is at most 16 times
    // the first.
    EXPECT_EQ(output->BufferFrames(), settings.longestBufferFrames);
}

}  // namespace
}  // namespace varnolet
