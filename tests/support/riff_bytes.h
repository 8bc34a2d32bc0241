#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The pieces of a RIFF file (a soundfont) written byte by byte, little-endian, as the
// tests make the small fonts they read.
namespace varnolet::testing_support {

using Bytes = std::vector<std::uint8_t>;

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void U16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}
inline void U32(Bytes& out, std::size_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}
inline Bytes Words(std::initializer_list<unsigned> words) {
    Bytes out;
    for (unsigned word : words) U16(out, word);
    return out;
}
inline Bytes Tag(const std::string& tag) { return Bytes(tag.begin(), tag.end()); }
// A zero-terminated string of even length.
inline Bytes Text(const std::string& text) {
    Bytes out(text.begin(), text.end());
    out.resize((text.size() + 2) & ~std::size_t{1}, 0);
    return out;
}
// A name field: 20 bytes, padded with zeros.
inline void Name(Bytes& out, const std::string& name) {
    Bytes padded(name.begin(), name.end());
    padded.resize(20, 0);
    Append(out, padded);
}
// A chunk: its id, its size, its body padded to an even length.
inline Bytes Chunk(const std::string& id, const Bytes& body) {
    Bytes out = Tag(id);
    U32(out, body.size());
    Append(out, body);
    if (body.size() % 2) out.push_back(0);
    return out;
}
inline Bytes List(const std::string& type, const std::vector<Bytes>& chunks) {
    Bytes body = Tag(type);
    for (const Bytes& chunk : chunks) Append(body, chunk);
    return Chunk("LIST", body);
}

}  // namespace varnolet::testing_support
