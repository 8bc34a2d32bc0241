#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "midi/channel_message.h"
#include "midi/channel_message_queue.h"

namespace varnolet {
namespace {

ChannelMessage Note(int key, int velocity) {
    const std::uint8_t bytes[] = {0x90, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)};
    return *ReadChannelMessage(bytes, 3);
}

TEST(ChannelMessageQueue, KeepsOrderAndDropsOnlyWhatDoesNotFit) {
    ChannelMessageQueue queue;
    EXPECT_FALSE(queue.Pop().has_value());
    for (std::size_t i = 0; i + 1 < ChannelMessageQueue::Capacity; ++i) {
        ASSERT_TRUE(queue.Push(Note(static_cast<int>(i % 128), 100)));
    }
    EXPECT_FALSE(queue.Push(Note(1, 1)));
    for (std::size_t i = 0; i + 1 < ChannelMessageQueue::Capacity; ++i) {
        const auto message = queue.Pop();
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->Data1(), static_cast<int>(i % 128));
    }
    EXPECT_FALSE(queue.Pop().has_value());
    // Room again after the renderer caught up, across the wrap.
    EXPECT_TRUE(queue.Push(Note(60, 0)));
    EXPECT_EQ(queue.Pop()->bytes, (std::array<std::uint8_t, 3>{0x90, 60, 0}));
}

// The window's thread pushes while the renderer pops: every message arrives once, in order.
TEST(ChannelMessageQueue, CrossesThreadsWithoutLossOrReordering) {
    ChannelMessageQueue queue;
    constexpr int Count = 100000;
    std::vector<int> received;
    received.reserve(Count);
    std::thread renderer([&] {
        while (static_cast<int>(received.size()) < Count) {
            if (const auto message = queue.Pop()) received.push_back(message->Data1() * 128 + message->Data2());
        }
    });
    for (int i = 0; i < Count; ++i) {
        const ChannelMessage message = Note((i / 128) % 128, i % 128);
        while (!queue.Push(message)) std::this_thread::yield();
    }
    renderer.join();
    for (int i = 0; i < Count; ++i) ASSERT_EQ(received[i], i % (128 * 128)) << i;
}

TEST(ChannelMessage, ReadsOnlyOneWellFormedChannelMessage) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool wellFormed;
    };
    const Case cases[] = {
        {{0x90, 60, 100}, true},  {{0x90, 60, 0}, true},    {{0x80, 60, 64}, true}, {{0xE0, 0, 0x60}, true},
        {{0xC0, 5}, true},        {{0xD0, 0x40}, true},     {{}, false},            {{0x90, 60}, false},
        {{0x90, 60, 100, 0}, false}, {{0xC0, 5, 0}, false}, {{60, 100, 0}, false},  {{0x90, 0x80, 100}, false},
        {{0xF0, 0x7E, 0xF7}, false}, {{0xF8}, false},
    };
    for (const Case& c : cases) {
        const auto message = ReadChannelMessage(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(message.has_value(), c.wellFormed) << testing::PrintToString(c.bytes);
    }
    EXPECT_FALSE(ReadChannelMessage(nullptr, 3).has_value());
    EXPECT_TRUE(ReadChannelMessage(std::array<std::uint8_t, 3>{0x90, 60, 100}.data(), 3)->StartsANote());
    EXPECT_FALSE(ReadChannelMessage(std::array<std::uint8_t, 3>{0x90, 60, 0}.data(), 3)->StartsANote());
}

}  // namespace
}  // namespace varnolet
