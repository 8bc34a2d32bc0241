#include "midi/channel_message_queue.h"

namespace varnolet {

bool ChannelMessageQueue::Push(const ChannelMessage& message) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % Capacity;
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = message;
    tail_.store(next, std::memory_order_release);
    return true;
}

std::optional<ChannelMessage> ChannelMessageQueue::Pop() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    const ChannelMessage message = slots_[head];
    head_.store((head + 1) % Capacity, std::memory_order_release);
    return message;
}

}  // namespace varnolet
