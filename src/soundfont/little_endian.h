#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnolet::little_endian {

// A soundfont's numbers are little-endian whatever the machine's order.
inline std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// False, and nothing written, when value does not fit: an index is never cut short.
[[nodiscard]] inline bool PutU16(std::uint8_t* p, std::size_t value) {
    if (value > 0xFFFF) return false;
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    return true;
}

[[nodiscard]] inline bool AppendU32(std::vector<std::uint8_t>& out, std::size_t value) {
    if (value > 0xFFFFFFFF) return false;
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    return true;
}

}  // namespace varnolet::little_endian
