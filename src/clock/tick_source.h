#pragma once

#include <cstdint>

namespace varnolet {

// A millisecond counter that starts anywhere and wraps at 2^32; only differences
// between two readings mean anything.
class TickSource {
public:
    virtual ~TickSource() = default;
    virtual std::uint32_t Now() = 0;
};

}  // namespace varnolet
