#include "platform/heap_reservation.h"

#include <cstdlib>
#include <vector>

namespace varnolet {

void ReserveHeap(std::size_t bytes) {
    // Blocks below the size glibc would map on their own, so they come from the heap.
    constexpr std::size_t Block = 120 * 1024;
    std::vector<void*> blocks;
    blocks.reserve(bytes / Block);
    for (std::size_t reserved = 0; reserved < bytes; reserved += Block) {
        auto* block = static_cast<volatile char*>(std::malloc(Block));
        if (!block) break;
        block[0] = 0;  // used, so the pair is not optimised away
        blocks.push_back(const_cast<char*>(block));
    }
    // Freed in order, they merge into one free stretch that stays reserved: glibc only
    // gives the pages back, and the next allocations reuse the room without a call.
    for (void* block : blocks) std::free(block);
}

}  // namespace varnolet
