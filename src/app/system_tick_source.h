#pragma once

#include <memory>

#include "clock/tick_source.h"

namespace varnolet {

// The millisecond counter of the platform the program was built for. Each platform's
// build compiles exactly one definition of this.
std::unique_ptr<TickSource> MakeSystemTickSource();

}  // namespace varnolet
