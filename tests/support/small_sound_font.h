#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "riff_bytes.h"

namespace varnolet::testing_support {

// A whole soundfont file of one preset, the piano (bank 0, program 0), playing one
// instrument of one zone over one mono sample: small enough to write in a test, and as
// a synthesizer loads it, so that one field changed shows what that field does.
struct SmallSoundFont {
    // The format's version: 2 for plain samples, 3 for compressed ones.
    std::uint16_t major = 2;
    std::uint16_t minor = 1;
    // The "smpl" chunk: 16-bit sample points, or each sample's compressed stream.
    Bytes sampleData = Sine(2048);
    // Where the sample starts and ends in sampleData: in sample points, or for a
    // compressed sample in bytes.
    std::uint32_t sampleStart = 0, sampleEnd = 2000, loopStart = 100, loopEnd = 1900;
    // Mono; 0x10 added marks it compressed.
    std::uint16_t sampleType = 1;
    // The instrument zone's generators (operator, amount), the sample's own last as the
    // format asks: a key range, looped, sample 0.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> zone = {{43, 0x7F00}, {54, 1}, {53, 0}};

    static constexpr std::uint16_t Compressed = 0x10;

    // 16-bit points of a 440 Hz tone at 44.1 kHz, the last 46 silent as the format asks.
    static Bytes Sine(std::size_t points) {
        Bytes out;
        for (std::size_t i = 0; i < points; ++i) {
            const double value = i + 46 < points ? 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 44100.0) : 0.0;
            U16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32767.0)));
        }
        return out;
    }

    Bytes File() const {
        Bytes phdr, pbag, pmod(10, 0), pgen, inst, ibag, imod(10, 0), igen, shdr;
        const auto preset = [&](const char* name, unsigned bag) {
            Name(phdr, name);
            U16(phdr, 0);  // program
            U16(phdr, 0);  // bank
            U16(phdr, bag);
            U32(phdr, 0);
            U32(phdr, 0);
            U32(phdr, 0);
        };
        preset("Piano", 0);
        preset("EOP", 1);
        U16(pbag, 0), U16(pbag, 0), U16(pbag, 1), U16(pbag, 0);
        U16(pgen, 41), U16(pgen, 0), U16(pgen, 0), U16(pgen, 0);  // instrument 0, terminal
        Name(inst, "Piano"), U16(inst, 0);
        Name(inst, "EOI"), U16(inst, 1);
        U16(ibag, 0), U16(ibag, 0), U16(ibag, static_cast<unsigned>(zone.size())), U16(ibag, 0);
        for (const auto& [oper, amount] : zone) U16(igen, oper), U16(igen, amount);
        U16(igen, 0), U16(igen, 0);
        Name(shdr, "Tone");
        for (std::uint32_t value : {sampleStart, sampleEnd, loopStart, loopEnd, 44100U}) U32(shdr, value);
        shdr.push_back(69);  // the tone's own key
        shdr.push_back(0);
        U16(shdr, 0);
        U16(shdr, sampleType);
        Name(shdr, "EOS");
        shdr.resize(2 * 46, 0);

        Bytes info = Tag("INFO");
        Append(info, Chunk("ifil", Words({major, minor})));
        Append(info, Chunk("isng", Text("EMU8000")));
        Append(info, Chunk("INAM", Text("Small")));
        Bytes sdta = Tag("sdta");
        Append(sdta, Chunk("smpl", sampleData));
        Bytes pdta = Tag("pdta");
        for (const auto& [id, table] : std::vector<std::pair<const char*, const Bytes*>>{
                 {"phdr", &phdr}, {"pbag", &pbag}, {"pmod", &pmod}, {"pgen", &pgen}, {"inst", &inst},
                 {"ibag", &ibag}, {"imod", &imod}, {"igen", &igen}, {"shdr", &shdr}}) {
            Append(pdta, Chunk(id, *table));
        }
        Bytes body = Tag("sfbk");
        Append(body, Chunk("LIST", info));
        Append(body, Chunk("LIST", sdta));
        Append(body, Chunk("LIST", pdta));
        return Chunk("RIFF", body);
    }
};

}  // namespace varnolet::testing_support
