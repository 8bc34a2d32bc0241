#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "scoped_environment.h"
#include "synth/fluid_driver_output.h"
#include "synth/gm_synthesizer.h"
#include "synth/synthesizer_source.h"

namespace varnolet {
namespace {

// A driver that answers "no" at once: the synthesizer the open was given goes before
// Open returns, on the opener's thread. Let go of by the thread that tried the driver,
// it was deleted while the next open made its own synthesizer, and FluidSynth crashed
// in the new one's piano.
TEST(FluidDriverOutput, AFailedOpenLetsGoOfTheSynthesizerOnTheOpenersThread) {
    testing_support::ScopedEnvironment environment;
    environment.Set("JACK_DEFAULT_SERVER", "varnolet-test-none-" + std::to_string(getpid()));
    environment.Set("JACK_NO_START_SERVER", "1");
    for (const char* driver : {"jack", "alsa"}) {
        for (int attempt = 0; attempt < 30; ++attempt) {
            auto synthesizer = GmSynthesizer::Create();
            ASSERT_NE(synthesizer, nullptr);
            std::atomic<bool> deleted{false};
            std::atomic<bool> onTheOpenersThread{false};
            const std::thread::id opener = std::this_thread::get_id();
            std::shared_ptr<SynthesizerSource> source(new SynthesizerSource(std::move(synthesizer)),
                                                      [&](SynthesizerSource* gone) {
                                                          onTheOpenersThread = std::this_thread::get_id() == opener;
                                                          delete gone;
                                                          deleted = true;
                                                      });
            std::string why;
            const auto output = FluidDriverOutput::Open(driver, std::move(source), FluidDriverOutput::Settings{}, &why);
            if (output) GTEST_SKIP() << driver << " opens on this machine";
            ASSERT_FALSE(why.empty()) << driver;
            EXPECT_TRUE(deleted) << driver << ": the synthesizer outlived the failed open (" << why << ")";
            EXPECT_TRUE(onTheOpenersThread) << driver << ": deleted on another thread";
            // Whatever happened, the deleter's captures must outlive it.
            for (int wait = 0; wait < 500 && !deleted; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

}  // namespace
}  // namespace varnolet
