#pragma once

#include <cstddef>

namespace varnolet {

// Grows the calling thread's heap by about bytes at once, so that the many small
// allocations that follow find the room there. glibc gives a new thread a heap of its
// own that otherwise grows a page or two at a time, one system call each.
void ReserveHeap(std::size_t bytes);

}  // namespace varnolet
