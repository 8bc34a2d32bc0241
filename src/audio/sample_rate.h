#pragma once

namespace varnolet {

// The rate the synthesizer renders at and the outputs play, named once.
inline constexpr double OutputSampleRate = 44100.0;

}  // namespace varnolet
