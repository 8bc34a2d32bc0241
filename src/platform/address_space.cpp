#include "platform/address_space.h"

#include <sys/mman.h>

namespace varnolet {

bool CanStillMap(std::size_t bytes) {
    // Mapped writable and private, as the libraries map what they need, so that a limit
    // on the address space and a refusal to overcommit both show; never touched, so no
    // page of it is ever made.
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return false;
    munmap(block, bytes);
    return true;
}

}  // namespace varnolet
