#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "midi/channel_message.h"

namespace varnolet {

// Hands channel messages from the window's thread to the thread that renders the sound
// without a lock: one thread pushes, one thread pops, and neither ever waits for the
// other. Holds the last Capacity - 1 messages not yet taken.
//
// A full queue never loses a release, as a lost release is a key that sounds for ever:
// a release that does not fit is kept as a flag of its key and comes out after the
// messages queued before it. Until the renderer has taken every such release, nothing
// but releases is accepted, so no press can overtake a release that came before it.
class ChannelMessageQueue {
public:
    static constexpr std::size_t Capacity = 256;

    // False, and the message dropped, when the renderer has fallen that far behind and
    // the message is not a release.
    bool Push(const ChannelMessage& message);
    std::optional<ChannelMessage> Pop();

    // For tests only: called on the renderer's thread inside Pop, between its read of the
    // releases owed and its read of the ring, so that a test can push there as the
    // window's thread would at the worst moment. Null in the program.
    using BetweenReads = void (*)(void* context);
    void SetBetweenReadsForTest(BetweenReads hook, void* context) {
        betweenReads_ = hook;
        betweenReadsContext_ = context;
    }

private:
    static constexpr std::size_t Keys = 16 * 128;  // by channel, then key
    static constexpr std::size_t WordBits = 64;

    bool PushToRing(const ChannelMessage& message);
    std::optional<ChannelMessage> PopFromRing();
    std::optional<ChannelMessage> NextOwedRelease();

    std::array<ChannelMessage, Capacity> slots_{};
    // Each written by one side only; on separate cache lines so the two sides do not
    // fight over one.
    alignas(64) std::atomic<std::size_t> head_{0};  // next slot to pop
    alignas(64) std::atomic<std::size_t> tail_{0};  // next slot to push

    // Releases that found the queue full, a bit a key; how many were kept so, and how
    // many of those the renderer has taken (equal: none is waiting).
    alignas(64) std::array<std::atomic<std::uint64_t>, Keys / WordBits> owed_{};
    std::atomic<std::uint64_t> owedCount_{0};
    alignas(64) std::atomic<std::uint64_t> takenCount_{0};
    // The renderer's place in a sweep of owed_ (Keys when not sweeping), and the count
    // the sweep will have taken when it ends.
    std::size_t sweep_ = Keys;
    std::uint64_t sweepCount_ = 0;
    BetweenReads betweenReads_ = nullptr;
    void* betweenReadsContext_ = nullptr;
};

}  // namespace varnolet
