#include <gtest/gtest.h>

#include "audio/stream_buffer_size.h"

namespace varnolet {
namespace {

using std::chrono::milliseconds;

// What a PulseAudio server keeps mixed in its sink for a stream that asks it to adjust
// the latency: half of the buffer less two requests.
std::size_t SinkFrames(const StreamBufferSize& size) { return (size.Frames() - 2 * size.RequestFrames()) / 2; }

TEST(StreamBufferSize, GrowsWithUnderflowsWithoutMovingTheSinkAndComesBackAfterAQuietSpell) {
    StreamBufferSize size(StreamBufferSize::Sizes{1024, 4096, 256, milliseconds(5000)});
    const auto start = StreamBufferSize::Clock::now();
    const std::size_t sink = SinkFrames(size);
    EXPECT_EQ(sink, 256U);

    EXPECT_TRUE(size.OnUnderflow(start));
    EXPECT_EQ(size.Frames(), 2048U);
    EXPECT_TRUE(size.OnUnderflow(start + milliseconds(100)));
    EXPECT_FALSE(size.OnUnderflow(start + milliseconds(200)));  // at the longest already
    EXPECT_EQ(size.Frames(), 4096U);
    EXPECT_EQ(SinkFrames(size), sink);
    EXPECT_GT(size.Frames() - size.RequestFrames(), 1024U - 256U) << "the server is asked again with more left";

    // The spell counts from the last underflow.
    EXPECT_FALSE(size.AfterQuietSpell(start + milliseconds(5100)));
    EXPECT_FALSE(size.OnUnderflow(start + milliseconds(5100)));
    EXPECT_FALSE(size.AfterQuietSpell(start + milliseconds(10000)));
    EXPECT_TRUE(size.AfterQuietSpell(start + milliseconds(10100)));
    EXPECT_EQ(size.Frames(), 1024U);
    EXPECT_EQ(size.RequestFrames(), 256U);
    EXPECT_FALSE(size.AfterQuietSpell(start + milliseconds(20000)));
}

}  // namespace
}  // namespace varnolet
