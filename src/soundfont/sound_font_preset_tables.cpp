#include "soundfont/sound_font_preset_tables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "soundfont/little_endian.h"

namespace varnolet {

namespace {

using little_endian::AppendU32;
using little_endian::PutU16;
using little_endian::U16;
using little_endian::U32;

// Record sizes of the SoundFont 2 preset tables.
constexpr std::size_t PresetHeaderSize = 38;      // phdr
constexpr std::size_t BagSize = 4;                // pbag, ibag
constexpr std::size_t ModulatorSize = 10;         // pmod, imod
constexpr std::size_t GeneratorSize = 4;          // pgen, igen
constexpr std::size_t InstrumentHeaderSize = 22;  // inst
constexpr std::size_t SampleHeaderSize = 46;      // shdr
constexpr std::uint16_t KeyRangeGenerator = 43, VelocityRangeGenerator = 44;
constexpr std::uint16_t InstrumentGenerator = 41, SampleGenerator = 53;
// Where the fields stand in a record, after its 20-byte name.
constexpr std::size_t PresetProgramField = 20, PresetBankField = 22, PresetBagField = 24;
constexpr std::size_t InstrumentBagField = 20;
constexpr std::size_t SampleLinkField = 42, SampleTypeField = 44;

constexpr std::array<std::string_view, 9> ChunkOrder = {"phdr", "pbag", "pmod", "pgen", "inst",
                                                        "ibag", "imod", "igen", "shdr"};
constexpr std::array<std::size_t, 9> RecordSizes = {PresetHeaderSize, BagSize, ModulatorSize,
                                                    GeneratorSize,    InstrumentHeaderSize,
                                                    BagSize,          ModulatorSize,
                                                    GeneratorSize,    SampleHeaderSize};

// One table: its records, the last of which is the terminal record.
struct Table {
    std::span<const std::uint8_t> bytes;
    std::size_t recordSize = 0;

    std::size_t Count() const { return bytes.size() / recordSize; }
    const std::uint8_t* Record(std::size_t index) const { return bytes.data() + index * recordSize; }
};

// Records first to end (not included) of a table.
struct Range {
    std::size_t first = 0, end = 0;

    std::size_t Size() const { return end - first; }
};

std::span<const std::uint8_t> Records(const Table& table, Range range) {
    return table.bytes.subspan(range.first * table.recordSize, range.Size() * table.recordSize);
}

// The zones of one preset or instrument: its bags, and the generators and modulators
// they span. The next header's bag, and each next bag's indices, mark where these end;
// indices that fall back or leave their table make the tables malformed.
struct Zones {
    Range bags, generators, modulators;
};

std::optional<Zones> ZonesOf(const Table& headers, std::size_t header, std::size_t bagField, const Table& bags,
                             const Table& generators, const Table& modulators) {
    const Range bagRange{U16(headers.Record(header) + bagField), U16(headers.Record(header + 1) + bagField)};
    if (bagRange.first > bagRange.end || bagRange.end >= bags.Count()) return std::nullopt;
    for (std::size_t bag = bagRange.first; bag < bagRange.end; ++bag) {
        if (U16(bags.Record(bag)) > U16(bags.Record(bag + 1)) ||
            U16(bags.Record(bag) + 2) > U16(bags.Record(bag + 1) + 2)) {
            return std::nullopt;
        }
    }
    const Zones zones{bagRange,
                      {U16(bags.Record(bagRange.first)), U16(bags.Record(bagRange.end))},
                      {U16(bags.Record(bagRange.first) + 2), U16(bags.Record(bagRange.end) + 2)}};
    if (zones.generators.end >= generators.Count() || zones.modulators.end >= modulators.Count()) return std::nullopt;
    return zones;
}

// Whether no record lies in two of the ranges, so copying each keeps the copy no
// longer than its table.
bool Disjoint(std::vector<Range> ranges) {
    std::erase_if(ranges, [](Range range) { return range.Size() == 0; });
    std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.first < b.first; });
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i - 1].end > ranges[i].first) return false;
    }
    return true;
}

void Append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A record copied with the 16-bit field at offset set to value.
template <std::size_t Size>
bool AppendWith(std::vector<std::uint8_t>& out, const std::uint8_t* record, std::size_t offset, std::size_t value) {
    std::array<std::uint8_t, Size> copy{};
    std::memcpy(copy.data(), record, Size);
    if (!PutU16(copy.data() + offset, value)) return false;
    Append(out, copy);
    return true;
}

using Bytes = std::vector<std::uint8_t>;

// The nine tables, each once, in the order the format sets.
std::optional<std::array<Table, 9>> SplitTables(std::span<const std::uint8_t> pdtaBody) {
    std::array<Table, 9> tables{};
    std::size_t offset = 0;
    for (std::size_t i = 0; i < ChunkOrder.size(); ++i) {
        if (pdtaBody.size() - offset < 8) return std::nullopt;
        const std::uint8_t* header = pdtaBody.data() + offset;
        const std::uint32_t size = U32(header + 4);
        if (std::string_view(reinterpret_cast<const char*>(header), 4) != ChunkOrder[i] ||
            size > pdtaBody.size() - offset - 8 || size % RecordSizes[i] != 0 || size < RecordSizes[i] ||
            size / RecordSizes[i] > MostPresetTableRecords) {
            return std::nullopt;
        }
        tables[i] = Table{pdtaBody.subspan(offset + 8, size), RecordSizes[i]};
        offset += 8 + size;
    }
    return tables;
}

// The header of that bank and program, short of the terminal record. Of two or more
// such headers, FluidSynth plays the last: the font's own piano is the one it would play.
std::optional<std::size_t> FindPreset(const Table& presets, std::uint16_t bank, std::uint16_t program) {
    std::optional<std::size_t> found;
    for (std::size_t preset = 0; preset + 1 < presets.Count(); ++preset) {
        if (U16(presets.Record(preset) + PresetBankField) == bank &&
            U16(presets.Record(preset) + PresetProgramField) == program) {
            found = preset;
        }
    }
    return found;
}

// Whether some value lo to hi (a range generator's two bytes) falls within first to last.
// A range the wrong way round is kept whatever the synthesizer makes of it.
bool Overlaps(const std::uint8_t* range, std::uint8_t first, std::uint8_t last) {
    return range[0] > range[1] || std::max(range[0], first) <= std::min(range[1], last);
}

// Whether a zone is kept: the first zone when it is the global one (no generator names
// what it plays), and a zone that plays something unless its ranges leave out every
// note played. The ranges count as FluidSynth reads them: a key range only as the first
// generator, a velocity range only as the first or right after the key range; elsewhere
// it drops them. Any other zone that plays nothing it drops as well, and it must not be
// kept: in first place it would become the global zone.
bool KeepZone(const Table& bags, std::size_t bag, bool first, const Table& generators, std::uint16_t playsWhat,
              const NotesPlayed& notes) {
    const Range range{U16(bags.Record(bag)), U16(bags.Record(bag + 1))};
    bool plays = false;
    for (std::size_t generator = range.first; generator < range.end; ++generator) {
        plays = plays || U16(generators.Record(generator)) == playsWhat;
    }
    if (!plays) return first;
    std::size_t generator = range.first;
    if (U16(generators.Record(generator)) == KeyRangeGenerator) {
        if (!Overlaps(generators.Record(generator) + 2, notes.lowestKey, notes.highestKey)) return false;
        ++generator;
    }
    return generator == range.end || U16(generators.Record(generator)) != VelocityRangeGenerator ||
           Overlaps(generators.Record(generator) + 2, notes.lowestVelocity, notes.highestVelocity);
}

// The bags of the zones kept, in their order.
std::vector<std::size_t> KeptBags(const Zones& zones, const Table& bags, const Table& generators,
                                  std::uint16_t playsWhat, const NotesPlayed& notes) {
    std::vector<std::size_t> kept;
    for (std::size_t bag = zones.bags.first; bag < zones.bags.end; ++bag) {
        if (KeepZone(bags, bag, bag == zones.bags.first, generators, playsWhat, notes)) kept.push_back(bag);
    }
    return kept;
}

// The tables being written: a zone appended is its bag, pointing at its generators and
// modulators appended after those already there.
struct ZoneTables {
    Bytes bags, generators, modulators;

    bool AppendBag() {
        std::array<std::uint8_t, BagSize> record{};
        if (!PutU16(record.data(), generators.size() / GeneratorSize) ||
            !PutU16(record.data() + 2, modulators.size() / ModulatorSize)) {
            return false;
        }
        Append(bags, record);
        return true;
    }
};

// The instruments the kept zones of a preset play, numbered anew in the order they
// name them; every zone's instrument must be one of the font's.
struct PlayedInstruments {
    std::vector<std::size_t> kept;
    std::vector<std::size_t> newNumber;
};

std::optional<PlayedInstruments> InstrumentsPlayedBy(const Zones& presetZones, const std::vector<std::size_t>& keptBags,
                                                     const Table& presetBags, const Table& presetGenerators,
                                                     const Table& instruments) {
    constexpr std::size_t NotKept = MostPresetTableRecords;
    PlayedInstruments played{{}, std::vector<std::size_t>(instruments.Count(), NotKept)};
    for (std::size_t generator = presetZones.generators.first; generator < presetZones.generators.end;
         ++generator) {
        const std::uint8_t* record = presetGenerators.Record(generator);
        if (U16(record) == InstrumentGenerator && std::size_t{U16(record + 2)} + 1 >= instruments.Count()) {
            return std::nullopt;
        }
    }
    for (const std::size_t bag : keptBags) {
        for (std::size_t generator = U16(presetBags.Record(bag)); generator < U16(presetBags.Record(bag + 1));
             ++generator) {
            const std::uint8_t* record = presetGenerators.Record(generator);
            const std::size_t instrument = U16(record + 2);
            if (U16(record) == InstrumentGenerator && played.newNumber[instrument] == NotKept) {
                played.newNumber[instrument] = played.kept.size();
                played.kept.push_back(instrument);
            }
        }
    }
    return played;
}

// The zones of each kept instrument, in the same order; nothing when two of them share
// a zone, which would be copied once for each instrument that names it.
std::optional<std::vector<Zones>> ZonesOfKept(const std::vector<std::size_t>& kept, const Table& instruments,
                                              const Table& instrumentBags, const Table& instrumentGenerators,
                                              const Table& instrumentModulators) {
    std::vector<Zones> keptZones;
    for (const std::size_t instrument : kept) {
        const std::optional<Zones> zones = ZonesOf(instruments, instrument, InstrumentBagField, instrumentBags,
                                                   instrumentGenerators, instrumentModulators);
        if (!zones) return std::nullopt;
        keptZones.push_back(*zones);
    }
    const auto ranges = [&](Range Zones::*member) {
        std::vector<Range> all;
        for (const Zones& zones : keptZones) all.push_back(zones.*member);
        return all;
    };
    if (!Disjoint(ranges(&Zones::bags)) || !Disjoint(ranges(&Zones::generators)) ||
        !Disjoint(ranges(&Zones::modulators))) {
        return std::nullopt;
    }
    return keptZones;
}

// Each table ends with its terminal record, pointing past the last real one.
Range Terminal(const Table& table) { return Range{table.Count() - 1, table.Count()}; }

// The nine tables written anew, in the format's order.
struct CutDownTables {
    Bytes presets, instruments, samples;
    ZoneTables presetZones, instrumentZones;
};

// The sample a stereo or linked sample links to (its pair's other half); nothing for a
// mono sample, whose link means nothing, or a link past the last.
std::optional<std::size_t> LinkOf(const Table& samples, std::size_t sample) {
    constexpr std::uint16_t Right = 2, Left = 4, Linked = 8;
    const std::size_t link = U16(samples.Record(sample) + SampleLinkField);
    if ((U16(samples.Record(sample) + SampleTypeField) & (Right | Left | Linked)) == 0 ||
        link + 1 >= samples.Count()) {
        return std::nullopt;
    }
    return link;
}

// The samples the kept instrument zones play, and those they link to, numbered anew in
// the order of the font; nothing when a zone names a sample past the last.
std::optional<std::vector<std::size_t>> SamplesPlayed(const std::vector<std::vector<std::size_t>>& keptBags,
                                                      const Table& instrumentBags,
                                                      const Table& instrumentGenerators, const Table& samples) {
    constexpr std::size_t NotKept = MostPresetTableRecords;
    std::vector<std::size_t> newNumber(samples.Count(), NotKept);
    std::vector<std::size_t> toKeep;
    for (const auto& bags : keptBags) {
        for (const std::size_t bag : bags) {
            for (std::size_t generator = U16(instrumentBags.Record(bag));
                 generator < U16(instrumentBags.Record(bag + 1)); ++generator) {
                const std::uint8_t* record = instrumentGenerators.Record(generator);
                if (U16(record) != SampleGenerator) continue;
                if (std::size_t{U16(record + 2)} + 1 >= samples.Count()) return std::nullopt;
                toKeep.push_back(U16(record + 2));
            }
        }
    }
    while (!toKeep.empty()) {
        const std::size_t sample = toKeep.back();
        toKeep.pop_back();
        if (newNumber[sample] != NotKept) continue;
        newNumber[sample] = 0;
        if (const std::optional<std::size_t> link = LinkOf(samples, sample)) toKeep.push_back(*link);
    }
    std::size_t next = 0;
    for (std::size_t& number : newNumber) {
        if (number != NotKept) number = next++;
    }
    return newNumber;
}

// The kept samples' headers, each link by its new number (a mono sample's as it was),
// and the terminal record.
bool AppendSampleTable(CutDownTables& out, const std::vector<std::size_t>& newNumber, const Table& samples) {
    for (std::size_t sample = 0; sample + 1 < samples.Count(); ++sample) {
        if (newNumber[sample] == MostPresetTableRecords) continue;
        const std::optional<std::size_t> link = LinkOf(samples, sample);
        if (!AppendWith<SampleHeaderSize>(out.samples, samples.Record(sample), SampleLinkField,
                                          link ? newNumber[*link] : U16(samples.Record(sample) + SampleLinkField))) {
            return false;
        }
    }
    Append(out.samples, Records(samples, Terminal(samples)));
    return true;
}

// The kept instruments' headers and kept zones, one after another, each sample by its
// new number, each table closed by its terminal record.
bool AppendInstrumentTables(CutDownTables& out, const std::vector<std::size_t>& kept,
                            const std::vector<std::vector<std::size_t>>& keptBags,
                            const std::vector<std::size_t>& sampleNumber, const Table& instruments,
                            const Table& instrumentBags, const Table& instrumentGenerators,
                            const Table& instrumentModulators) {
    ZoneTables& zones = out.instrumentZones;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!AppendWith<InstrumentHeaderSize>(out.instruments, instruments.Record(kept[i]), InstrumentBagField,
                                              zones.bags.size() / BagSize)) {
            return false;
        }
        for (const std::size_t bag : keptBags[i]) {
            if (!zones.AppendBag()) return false;
            for (std::size_t generator = U16(instrumentBags.Record(bag));
                 generator < U16(instrumentBags.Record(bag + 1)); ++generator) {
                const std::uint8_t* record = instrumentGenerators.Record(generator);
                if (U16(record) != SampleGenerator) {
                    Append(zones.generators, std::span(record, GeneratorSize));
                } else if (!AppendWith<GeneratorSize>(zones.generators, record, 2, sampleNumber[U16(record + 2)])) {
                    return false;
                }
            }
            Append(zones.modulators, Records(instrumentModulators, {U16(instrumentBags.Record(bag) + 2),
                                                                    U16(instrumentBags.Record(bag + 1) + 2)}));
        }
    }
    if (!AppendWith<InstrumentHeaderSize>(out.instruments, instruments.Record(instruments.Count() - 1),
                                          InstrumentBagField, zones.bags.size() / BagSize) ||
        !zones.AppendBag()) {
        return false;
    }
    Append(zones.generators, Records(instrumentGenerators, Terminal(instrumentGenerators)));
    Append(zones.modulators, Records(instrumentModulators, Terminal(instrumentModulators)));
    return true;
}

// The one preset's header and kept zones, each instrument by its new number, and the
// terminal records of the preset tables.
bool AppendPresetTables(CutDownTables& out, std::size_t preset, const std::vector<std::size_t>& keptBags,
                        const PlayedInstruments& played, const Table& presets, const Table& presetBags,
                        const Table& presetGenerators, const Table& presetModulators) {
    ZoneTables& zones = out.presetZones;
    if (!AppendWith<PresetHeaderSize>(out.presets, presets.Record(preset), PresetBagField, 0) ||
        !AppendWith<PresetHeaderSize>(out.presets, presets.Record(presets.Count() - 1), PresetBagField,
                                      keptBags.size())) {
        return false;
    }
    for (const std::size_t bag : keptBags) {
        if (!zones.AppendBag()) return false;
        for (std::size_t generator = U16(presetBags.Record(bag)); generator < U16(presetBags.Record(bag + 1));
             ++generator) {
            const std::uint8_t* record = presetGenerators.Record(generator);
            if (U16(record) != InstrumentGenerator) {
                Append(zones.generators, std::span(record, GeneratorSize));
            } else if (!AppendWith<GeneratorSize>(zones.generators, record, 2, played.newNumber[U16(record + 2)])) {
                return false;
            }
        }
        Append(zones.modulators, Records(presetModulators, {U16(presetBags.Record(bag) + 2),
                                                            U16(presetBags.Record(bag + 1) + 2)}));
    }
    if (!zones.AppendBag()) return false;
    Append(zones.generators, Records(presetGenerators, Terminal(presetGenerators)));
    Append(zones.modulators, Records(presetModulators, Terminal(presetModulators)));
    return true;
}

// "LIST", its size, "pdta", then the nine chunks.
std::optional<Bytes> PdtaList(const CutDownTables& cut) {
    const std::array<const Bytes*, 9> rebuilt = {
        &cut.presets,     &cut.presetZones.bags,     &cut.presetZones.modulators,     &cut.presetZones.generators,
        &cut.instruments, &cut.instrumentZones.bags, &cut.instrumentZones.modulators, &cut.instrumentZones.generators,
        &cut.samples};
    std::size_t bodySize = 4;
    for (const auto* table : rebuilt) bodySize += 8 + table->size();

    Bytes list;
    list.reserve(8 + bodySize);
    const auto appendTag = [&](std::string_view tag) { list.insert(list.end(), tag.begin(), tag.end()); };
    appendTag("LIST");
    if (!AppendU32(list, bodySize)) return std::nullopt;
    appendTag("pdta");
    for (std::size_t i = 0; i < rebuilt.size(); ++i) {
        appendTag(ChunkOrder[i]);
        if (!AppendU32(list, rebuilt[i]->size())) return std::nullopt;
        Append(list, *rebuilt[i]);
    }
    return list;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> PresetTablesWithOnly(std::span<const std::uint8_t> pdtaBody,
                                                              std::uint16_t bank, std::uint16_t program,
                                                              const NotesPlayed& notes) {
    const std::optional<std::array<Table, 9>> tables = SplitTables(pdtaBody);
    if (!tables) return std::nullopt;
    const auto& [presets, presetBags, presetModulators, presetGenerators, instruments, instrumentBags,
                 instrumentModulators, instrumentGenerators, samples] = *tables;

    const std::optional<std::size_t> preset = FindPreset(presets, bank, program);
    if (!preset) return std::nullopt;
    const std::optional<Zones> presetZones =
        ZonesOf(presets, *preset, PresetBagField, presetBags, presetGenerators, presetModulators);
    if (!presetZones) return std::nullopt;
    const std::vector<std::size_t> keptBags =
        KeptBags(*presetZones, presetBags, presetGenerators, InstrumentGenerator, notes);

    const std::optional<PlayedInstruments> played =
        InstrumentsPlayedBy(*presetZones, keptBags, presetBags, presetGenerators, instruments);
    if (!played) return std::nullopt;
    const std::optional<std::vector<Zones>> keptZones =
        ZonesOfKept(played->kept, instruments, instrumentBags, instrumentGenerators, instrumentModulators);
    if (!keptZones) return std::nullopt;

    std::vector<std::vector<std::size_t>> keptInstrumentBags;
    for (const Zones& zones : *keptZones) {
        keptInstrumentBags.push_back(KeptBags(zones, instrumentBags, instrumentGenerators, SampleGenerator, notes));
    }
    const std::optional<std::vector<std::size_t>> sampleNumber =
        SamplesPlayed(keptInstrumentBags, instrumentBags, instrumentGenerators, samples);
    if (!sampleNumber) return std::nullopt;

    CutDownTables cut;
    if (!AppendInstrumentTables(cut, played->kept, keptInstrumentBags, *sampleNumber, instruments, instrumentBags,
                                instrumentGenerators, instrumentModulators) ||
        !AppendSampleTable(cut, *sampleNumber, samples) ||
        !AppendPresetTables(cut, *preset, keptBags, *played, presets, presetBags, presetGenerators,
                            presetModulators)) {
        return std::nullopt;
    }
    return PdtaList(cut);
}

}  // namespace varnolet
