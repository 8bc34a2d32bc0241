#pragma once

#include <string_view>

namespace varnolet::bench {

// Run as `varnolet_benchmarks --resident-figures 0|1`, the program opens the synthesizer
// once (without or with samples loaded on demand) and prints its resident memory in MiB
// before and after, then ends.
inline constexpr std::string_view ResidentFiguresOption = "--resident-figures";
int PrintResidentFigures(bool dynamicSampleLoading);

}  // namespace varnolet::bench
