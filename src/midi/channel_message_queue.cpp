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
    for (;;) {
        if (sweep_ == Keys) {
            // Owed releases come out after every message queued before them. The count is
            // read before the ring: what was queued before a release counted here is in
            // the ring by now, and comes out first; from here until the sweep has taken
            // them, only releases come in.
            const std::uint64_t owed = owedCount_.load(std::memory_order_acquire);
            if (betweenReads_ != nullptr) betweenReads_(betweenReadsContext_);
            if (std::optional<ChannelMessage> message = PopFromRing()) return message;
            if (owed == takenCount_.load(std::memory_order_relaxed)) return std::nullopt;
            sweepCount_ = owed;
            sweep_ = 0;
        } else if (std::optional<ChannelMessage> message = PopFromRing()) {
            return message;
        }
        if (std::optional<ChannelMessage> release = NextOwedRelease()) return release;
        // The sweep is over; releases owed meanwhile are taken by the next, so nothing
        // comes out only when nothing waits.
    }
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
    // next sweep (at worst twice, which changes nothing).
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
