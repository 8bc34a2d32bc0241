#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
            if (const auto message = queue.Pop()) received.push_back(message->Data1() * 127 + message->Data2() - 1);
        }
    });
    for (int i = 0; i < Count; ++i) {
        const ChannelMessage message = Note((i / 127) % 128, i % 127 + 1);
        while (!queue.Push(message)) std::this_thread::yield();
    }
    renderer.join();
    for (int i = 0; i < Count; ++i) ASSERT_EQ(received[i], i % (128 * 127)) << i;
}

// A lost release is a key that sounds for ever: a full queue keeps every release, after
// what was queued before it, and takes no press until the renderer has had them all.
TEST(ChannelMessageQueue, FullQueueKeepsEveryReleaseAndLetsNoPressOvertakeOne) {
    ChannelMessageQueue queue;
    for (std::size_t i = 0; i + 1 < ChannelMessageQueue::Capacity; ++i) ASSERT_TRUE(queue.Push(Note(60, 100)));
    EXPECT_TRUE(queue.Push(Note(61, 0)));
    EXPECT_TRUE(queue.Push(ChannelMessage::Of(message_kind::NoteOff, 9, 62, 64)));
    EXPECT_TRUE(queue.Push(Note(61, 0)));  // the same key twice ends it once
    EXPECT_FALSE(queue.Push(Note(61, 100)));
    ASSERT_TRUE(queue.Pop().has_value());
    EXPECT_FALSE(queue.Push(Note(63, 100))) << "a press would go in before the releases kept outside";

    std::vector<std::array<std::uint8_t, 3>> after;
    for (std::size_t i = 1; i + 1 < ChannelMessageQueue::Capacity; ++i) ASSERT_EQ(queue.Pop()->Data1(), 60);
    while (const auto message = queue.Pop()) after.push_back(message->bytes);
    EXPECT_EQ(after, (std::vector<std::array<std::uint8_t, 3>>{{0x80, 61, 0}, {0x89, 62, 0}}));
    EXPECT_TRUE(queue.Push(Note(61, 100)));
    EXPECT_EQ(queue.Pop()->bytes, (std::array<std::uint8_t, 3>{0x90, 61, 100}));
}

// Presses and releases of a few keys from the window's thread, a renderer that keeps
// falling behind: whatever was dropped, every key is up once the last release is taken.
TEST(ChannelMessageQueue, NoKeyIsLeftSoundingByASlowRenderer) {
    ChannelMessageQueue queue;
    constexpr int Holds = 20000;
    constexpr int Keys = 4;
    std::atomic<bool> done{false};
    std::array<bool, 128> down{};
    int dropped = 0;
    std::thread renderer([&] {
        int taken = 0;
        for (;;) {
            const bool finished = done.load();
            while (const auto message = queue.Pop()) {
                down[message->Data1()] = message->StartsANote();
                if (++taken % 300 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (finished) return;
        }
    });
    for (int i = 0; i < Holds; ++i) {
        const int key = 60 + i % Keys;
        if (!queue.Push(Note(key, 100))) ++dropped;
        ASSERT_TRUE(queue.Push(Note(key, 0)));
    }
    done = true;
    renderer.join();
    EXPECT_GT(dropped, 0) << "the renderer never fell behind: the test proves nothing";
    for (int key = 60; key < 60 + Keys; ++key) EXPECT_FALSE(down[key]) << key;
}

// The moment that left a key sounding, made exact: the renderer is between its two reads
// (the releases owed, the ring) when the window's thread fills the ring, the last message
// in it a press of key k, and the release of k no longer fits and is owed. Whichever the
// renderer read first, it must take that press before the release, and k ends up.
TEST(ChannelMessageQueue, ReleaseOwedWhileTheRendererLooksComesAfterThePressBeforeIt) {
    constexpr int K = 72;
    struct Window {
        ChannelMessageQueue queue;
        bool pushed = false;
        bool allTaken = true;
    } window;
    window.queue.SetBetweenReadsForTest(
        [](void* context) {
            auto& w = *static_cast<Window*>(context);
            if (w.pushed) return;
            w.pushed = true;
            // Other keys' presses and releases up to one short of full, then k's press and release.
            for (std::size_t i = 0; i + 2 < ChannelMessageQueue::Capacity; ++i) {
                w.allTaken &= w.queue.Push(Note(48 + static_cast<int>(i / 2) % 12, i % 2 == 0 ? 100 : 0));
            }
            w.allTaken &= w.queue.Push(Note(K, 100));
            w.allTaken &= w.queue.Push(Note(K, 0));  // no room: kept aside as owed
        },
        &window);
    std::vector<int> order;  // k's messages as taken: +1 a press, -1 a release
    std::size_t taken = 0;
    for (int round = 0; round < 3; ++round) {  // as the renderer asks once a block
        while (const auto message = window.queue.Pop()) {
            ++taken;
            if (message->Data1() == K) order.push_back(message->StartsANote() ? 1 : -1);
        }
    }
    ASSERT_TRUE(window.pushed);
    EXPECT_TRUE(window.allTaken) << "the queue refused what it had room for";
    EXPECT_EQ(taken, ChannelMessageQueue::Capacity);
    EXPECT_EQ(order, (std::vector<int>{1, -1})) << "k's release came out before its press: k keeps sounding";
}

TEST(ChannelMessage, ReadsOnlyOneWellFormedChannelMessage) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool wellFormed;
    } cases[] = {
        {"a note-on", {0x90, 60, 100}, true},
        {"a note-on at velocity 0", {0x90, 60, 0}, true},
        {"a note-off", {0x80, 60, 64}, true},
        {"a pitch bend", {0xE0, 0, 0x60}, true},
        {"a program change, one data byte", {0xC0, 5}, true},
        {"a channel pressure, one data byte", {0xD0, 0x40}, true},
        {"nothing", {}, false},
        {"a note-on cut short", {0x90, 60}, false},
        {"a note-on one byte too long", {0x90, 60, 100, 0}, false},
        {"a program change with two data bytes", {0xC0, 5, 0}, false},
        {"no status byte (running status)", {60, 100, 0}, false},
        {"a data byte with the top bit set", {0x90, 0x80, 100}, false},
        {"a system exclusive", {0xF0, 0x7E, 0xF7}, false},
        {"a timing clock", {0xF8}, false},
    };
    for (const auto& c : cases) {
        const auto message = ReadChannelMessage(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(message.has_value(), c.wellFormed) << c.name;
    }
    EXPECT_FALSE(ReadChannelMessage(nullptr, 3).has_value());
    EXPECT_TRUE(ReadChannelMessage(std::array<std::uint8_t, 3>{0x90, 60, 100}.data(), 3)->StartsANote());
    EXPECT_FALSE(ReadChannelMessage(std::array<std::uint8_t, 3>{0x90, 60, 0}.data(), 3)->StartsANote());
}

}  // namespace
}  // namespace varnolet
