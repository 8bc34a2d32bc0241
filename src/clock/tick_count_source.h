#pragma once

#include "clock/tick_source.h"

namespace varnolet {

// Windows' own millisecond counter, GetTickCount: milliseconds since the system
// started, wrapping at 2^32 after about 49.7 days.
class TickCountSource final : public TickSource {
public:
    std::uint32_t Now() override;
};

}  // namespace varnolet
