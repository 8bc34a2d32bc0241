#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

#include "midi/channel_message.h"

namespace varnolet {

// Hands channel messages from the window's thread to the thread that renders the sound
// without a lock: one thread pushes, one thread pops, and neither ever waits for the
// other. Holds the last Capacity - 1 messages not yet taken.
class ChannelMessageQueue {
public:
    static constexpr std::size_t Capacity = 256;

    // False, and the message dropped, when the renderer has fallen that far behind.
    bool Push(const ChannelMessage& message);
    std::optional<ChannelMessage> Pop();

private:
    std::array<ChannelMessage, Capacity> slots_{};
    // Each written by one side only; on separate cache lines so the two sides do not
    // fight over one.
    alignas(64) std::atomic<std::size_t> head_{0};  // next slot to pop
    alignas(64) std::atomic<std::size_t> tail_{0};  // next slot to push
};

}  // namespace varnolet
