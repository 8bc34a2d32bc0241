#include "midi/channel_message_queue.h"

namespace varnolet {

bool ChannelMessageQueue::Push(const ChannelMessage& message) {
    const bool release = message.EndsANote();
    // While a release waits outside the ring, anything else would be played before it.
    if (!release && owedCount_.load(std::memory_order_acquire) != takenCount_.load(std::memory_order_acquire)) {
        return false;
    }
    if (PushToRing(message)) return true;
    if (!release) return false;
    const std::size_t key = static_cast<std::size_t>(message.Channel()) * 128 + static_cast<std::size_t>(message.Data1());
    owed_[key / WordBits].fetch_or(std::uint64_t{1} << (key % WordBits), std::memory_order_relaxed);
    owedCount_.fetch_add(1, std::memory_order_release);
    return true;
}

std::optional<ChannelMessage> ChannelMessageQueue::Pop() {
    if (std::optional<ChannelMessage> message = PopFromRing()) return message;
    return NextOwedRelease();
}

bool ChannelMessageQueue::PushToRing(const ChannelMessage& message) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % Capacity;
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = message;
    tail_.store(next, std::memory_order_release);
    return true;
}

std::optional<ChannelMessage> ChannelMessageQueue::PopFromRing() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    const ChannelMessage message = slots_[head];
    head_.store((head + 1) % Capacity, std::memory_order_release);
    return message;
}

std::optional<ChannelMessage> ChannelMessageQueue::NextOwedRelease() {
    // A release owed during a sweep counts beyond the sweep's count and is found by the
    // next sweep (at worst twice, which changes nothing); meanwhile only releases come in.
    if (sweep_ == Keys) {
        sweepCount_ = owedCount_.load(std::memory_order_acquire);
        if (sweepCount_ == takenCount_.load(std::memory_order_relaxed)) return std::nullopt;
        sweep_ = 0;
    }
    while (sweep_ < Keys) {
        std::atomic<std::uint64_t>& word = owed_[sweep_ / WordBits];
        const std::uint64_t bit = std::uint64_t{1} << (sweep_ % WordBits);
        const std::size_t key = sweep_++;
        if (word.fetch_and(~bit, std::memory_order_acq_rel) & bit) {
            return ChannelMessage::Of(message_kind::NoteOff, static_cast<int>(key / 128),
                                      static_cast<std::uint8_t>(key % 128), 0);
        }
    }
    takenCount_.store(sweepCount_, std::memory_order_release);
    return std::nullopt;
}

}  // namespace varnolet
