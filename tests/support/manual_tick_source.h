#pragma once

#include <cstdint>

#include "clock/tick_source.h"

namespace varnolet::testing_support {

// A clock that moves only when the test moves it.
class ManualTickSource final : public TickSource {
public:
    std::uint32_t now = 5000;
    std::uint32_t Now() override { return now; }
};

}  // namespace varnolet::testing_support
