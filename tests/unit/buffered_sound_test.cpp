#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/buffered_sound.h"

namespace varnolet {
namespace {

constexpr double Rate = 44100.0;

// Stereo frames of a 440 Hz tone from frame `from` on, at a phase the caller picks.
std::vector<float> Tone(std::size_t from, std::size_t frames, double phase, float amplitude = 0.5F) {
    std::vector<float> stereo(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(from + i) / Rate;
        stereo[2 * i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * t + phase));
        stereo[2 * i + 1] = -stereo[2 * i];
    }
    return stereo;
}

float LargestStep(const std::vector<float>& stereo) {
    float largest = 0;
    for (std::size_t i = 2; i < stereo.size(); ++i) largest = std::max(largest, std::abs(stereo[i] - stereo[i - 2]));
    return largest;
}

// A release written over a sustained tone at another phase of the same pitch, the case
// of every release: what is heard joins the old sound without a step at either end of
// the fade, and is the new sound after it.
TEST(BufferedSound, SoundWrittenOverFadesFromWhatWasThereWithoutAStep) {
    BufferedSound written(4096);
    const std::vector<float> played = Tone(0, 3000, 0.0);
    written.Append(played.data(), 1000);
    written.Append(played.data() + 2000, 2000);  // written in two pieces, as the server asks
    const std::size_t replaced = 1024;
    const std::size_t fade = 128;
    std::vector<float> fresh = Tone(3000 - replaced, replaced, 2.5, 0.3F);
    const std::vector<float> freshBefore = fresh;
    written.FadeInto(fresh.data(), replaced, fade);

    // What the server plays: the frames not replaced, then the replacement.
    std::vector<float> heard(played.begin(), played.begin() + static_cast<long>(2 * (3000 - replaced)));
    heard.insert(heard.end(), fresh.begin(), fresh.end());
    const float toneStep = LargestStep(played);
    EXPECT_LT(LargestStep(heard), 1.1F * toneStep);
    std::vector<float> cut(played.begin(), played.begin() + static_cast<long>(2 * (3000 - replaced)));
    cut.insert(cut.end(), freshBefore.begin(), freshBefore.end());
    EXPECT_GT(LargestStep(cut), 3.0F * toneStep) << "without the fade the join is a step: the case proves nothing";
    for (std::size_t i = 2 * fade; i < fresh.size(); ++i) ASSERT_EQ(fresh[i], freshBefore[i]) << i;

    // Written over in turn, the replacement is what the next fade starts from.
    written.ReplaceLast(fresh.data(), replaced);
    std::vector<float> again(2 * 256, 0.0F);
    written.FadeInto(again.data(), 256, 128);
    EXPECT_NEAR(again[0], fresh[2 * (replaced - 256)], 0.05F);
}

// More to write over than was ever written (the stream just started) or kept: what
// is missing fades from silence.
TEST(BufferedSound, FramesNeverWrittenFadeFromSilence) {
    BufferedSound written(256);
    const std::vector<float> played = Tone(0, 400, 0.0);
    written.Append(played.data(), 400);
    EXPECT_EQ(written.Frames(), 256U);
    std::vector<float> fresh(2 * 300, 1.0F);
    written.FadeInto(fresh.data(), 300, 128);
    EXPECT_LT(std::abs(fresh[0]), 0.05F);
    EXPECT_GT(fresh[2 * 64], 0.3F);  // halfway through the fade
    EXPECT_LT(fresh[2 * 64], 0.7F);
    EXPECT_EQ(fresh[2 * 200], 1.0F);
}

}  // namespace
}  // namespace varnolet
