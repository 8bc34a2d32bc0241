#pragma once

#include <cstdint>
#include <string>

namespace varnolet {

// The one way an integer becomes display text: a blank before zero and positive
// values (" 120"), a minus sign before negative ones ("-5"); no grouping.
std::string NumberText(std::int64_t value);

}  // namespace varnolet
