#pragma once

#include <cstddef>

namespace varnolet {

// Whether the process can still map a block of this many bytes of fresh memory. When it
// cannot, the libraries that failed for want of memory said so in words of their own:
// libpulse that cannot map the server's shared memory pool reports a protocol error,
// the loader that cannot map a library's segments a library that fails to load.
bool CanStillMap(std::size_t bytes);

// The room a connection to an audio server needs: a PulseAudio client makes a shared
// memory pool of its own and maps the server's, each 64 MiB unless told otherwise.
inline constexpr std::size_t AudioServerPoolBytes = std::size_t{128} << 20;

}  // namespace varnolet
