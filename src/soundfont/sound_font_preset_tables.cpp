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
constexpr std::uint16_t InstrumentGenerator = 41;
// Where the fields stand in a record, after its 20-byte name.
constexpr std::size_t PresetProgramField = 20, PresetBankField = 22, PresetBagField = 24;
constexpr std::size_t InstrumentBagField = 20;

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

// A bag's generator and modulator indices, rebased into the new tables.
bool AppendBags(std::vector<std::uint8_t>& out, const Table& bags, Range range, const Zones& from,
                std::size_t generatorBase, std::size_t modulatorBase) {
    for (std::size_t bag = range.first; bag < range.end; ++bag) {
        std::array<std::uint8_t, BagSize> record{};
        if (!PutU16(record.data(), U16(bags.Record(bag)) - from.generators.first + generatorBase) ||
            !PutU16(record.data() + 2, U16(bags.Record(bag) + 2) - from.modulators.first + modulatorBase)) {
            return false;
        }
        Append(out, record);
    }
    return true;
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

// The header of that bank and program, short of the terminal record.
std::optional<std::size_t> FindPreset(const Table& presets, std::uint16_t bank, std::uint16_t program) {
    std::size_t preset = 0;
    while (preset + 1 < presets.Count() &&
           !(U16(presets.Record(preset) + PresetBankField) == bank &&
             U16(presets.Record(preset) + PresetProgramField) == program)) {
        ++preset;
    }
    if (preset + 1 >= presets.Count()) return std::nullopt;
    return preset;
}

// The instruments a preset plays, numbered anew in the order it names them, and its
// generators with each instrument so renumbered (the terminal record not yet added).
struct PlayedInstruments {
    std::vector<std::size_t> kept;
    Bytes presetGenerators;
};

std::optional<PlayedInstruments> InstrumentsPlayedBy(const Zones& presetZones, const Table& presetGenerators,
                                                     const Table& instruments) {
    PlayedInstruments played;
    constexpr std::size_t NotKept = MostPresetTableRecords;
    std::vector<std::size_t> newNumber(instruments.Count(), NotKept);
    for (std::size_t generator = presetZones.generators.first; generator < presetZones.generators.end;
         ++generator) {
        const std::uint8_t* record = presetGenerators.Record(generator);
        if (U16(record) != InstrumentGenerator) {
            Append(played.presetGenerators, std::span(record, GeneratorSize));
            continue;
        }
        const std::size_t instrument = U16(record + 2);
        if (instrument + 1 >= instruments.Count()) return std::nullopt;
        if (newNumber[instrument] == NotKept) {
            newNumber[instrument] = played.kept.size();
            played.kept.push_back(instrument);
        }
        if (!AppendWith<GeneratorSize>(played.presetGenerators, record, 2, newNumber[instrument])) {
            return std::nullopt;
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

// The eight tables written anew, in the format's order; the sample headers stay.
struct CutDownTables {
    Bytes presets, presetBags, presetModulators, presetGenerators;
    Bytes instruments, instrumentBags, instrumentModulators, instrumentGenerators;
};

// The kept instruments' headers, bags, generators and modulators, one after another,
// each table closed by its terminal record.
bool AppendInstrumentTables(CutDownTables& out, const std::vector<std::size_t>& kept,
                            const std::vector<Zones>& keptZones, const Table& instruments,
                            const Table& instrumentBags, const Table& instrumentGenerators,
                            const Table& instrumentModulators) {
    std::size_t bagCount = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Zones& zones = keptZones[i];
        if (!AppendWith<InstrumentHeaderSize>(out.instruments, instruments.Record(kept[i]), InstrumentBagField,
                                              bagCount) ||
            !AppendBags(out.instrumentBags, instrumentBags, zones.bags, zones,
                        out.instrumentGenerators.size() / GeneratorSize,
                        out.instrumentModulators.size() / ModulatorSize)) {
            return false;
        }
        Append(out.instrumentGenerators, Records(instrumentGenerators, zones.generators));
        Append(out.instrumentModulators, Records(instrumentModulators, zones.modulators));
        bagCount += zones.bags.Size();
    }

    std::array<std::uint8_t, BagSize> lastInstrumentBag{};
    if (!AppendWith<InstrumentHeaderSize>(out.instruments, instruments.Record(instruments.Count() - 1),
                                          InstrumentBagField, bagCount) ||
        !PutU16(lastInstrumentBag.data(), out.instrumentGenerators.size() / GeneratorSize) ||
        !PutU16(lastInstrumentBag.data() + 2, out.instrumentModulators.size() / ModulatorSize)) {
        return false;
    }
    Append(out.instrumentBags, lastInstrumentBag);
    Append(out.instrumentGenerators, Records(instrumentGenerators, Terminal(instrumentGenerators)));
    Append(out.instrumentModulators, Records(instrumentModulators, Terminal(instrumentModulators)));
    return true;
}

// The one preset's header, bags and modulators, and the terminal records of the preset
// tables, after its generators (already in out).
bool AppendPresetTables(CutDownTables& out, std::size_t preset, const Zones& presetZones, const Table& presets,
                        const Table& presetBags, const Table& presetGenerators, const Table& presetModulators) {
    if (!AppendWith<PresetHeaderSize>(out.presets, presets.Record(preset), PresetBagField, 0) ||
        !AppendWith<PresetHeaderSize>(out.presets, presets.Record(presets.Count() - 1), PresetBagField,
                                      presetZones.bags.Size()) ||
        !AppendBags(out.presetBags, presetBags, {presetZones.bags.first, presetZones.bags.end + 1}, presetZones,
                    0, 0)) {
        return false;
    }
    Append(out.presetGenerators, Records(presetGenerators, Terminal(presetGenerators)));
    Append(out.presetModulators, Records(presetModulators, presetZones.modulators));
    Append(out.presetModulators, Records(presetModulators, Terminal(presetModulators)));
    return true;
}

// "LIST", its size, "pdta", then the nine chunks: the eight rebuilt, the samples' as they were.
std::optional<Bytes> PdtaList(const CutDownTables& cut, const Table& samples) {
    const std::array<const Bytes*, 8> rebuilt = {
        &cut.presets,     &cut.presetBags,     &cut.presetModulators,     &cut.presetGenerators,
        &cut.instruments, &cut.instrumentBags, &cut.instrumentModulators, &cut.instrumentGenerators};
    std::size_t bodySize = 4;
    for (const auto* table : rebuilt) bodySize += 8 + table->size();
    bodySize += 8 + samples.bytes.size();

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
    appendTag(ChunkOrder[8]);
    if (!AppendU32(list, samples.bytes.size())) return std::nullopt;
    Append(list, samples.bytes);
    return list;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> PresetTablesWithOnly(std::span<const std::uint8_t> pdtaBody,
                                                              std::uint16_t bank, std::uint16_t program) {
    const std::optional<std::array<Table, 9>> tables = SplitTables(pdtaBody);
    if (!tables) return std::nullopt;
    const auto& [presets, presetBags, presetModulators, presetGenerators, instruments, instrumentBags,
                 instrumentModulators, instrumentGenerators, samples] = *tables;

    const std::optional<std::size_t> preset = FindPreset(presets, bank, program);
    if (!preset) return std::nullopt;
    const std::optional<Zones> presetZones =
        ZonesOf(presets, *preset, PresetBagField, presetBags, presetGenerators, presetModulators);
    if (!presetZones) return std::nullopt;

    std::optional<PlayedInstruments> played = InstrumentsPlayedBy(*presetZones, presetGenerators, instruments);
    if (!played) return std::nullopt;
    const std::optional<std::vector<Zones>> keptZones =
        ZonesOfKept(played->kept, instruments, instrumentBags, instrumentGenerators, instrumentModulators);
    if (!keptZones) return std::nullopt;

    CutDownTables cut;
    cut.presetGenerators = std::move(played->presetGenerators);
    if (!AppendInstrumentTables(cut, played->kept, *keptZones, instruments, instrumentBags, instrumentGenerators,
                                instrumentModulators) ||
        !AppendPresetTables(cut, *preset, *presetZones, presets, presetBags, presetGenerators, presetModulators)) {
        return std::nullopt;
    }
    return PdtaList(cut, samples);
}

}  // namespace varnolet
