#include "soundfont/sound_font_preset_tables.h"

#include <array>
#include <cstring>
#include <string_view>

namespace varnolet {

namespace {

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

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutU16(std::uint8_t* p, std::size_t value) {
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
void AppendU32(std::vector<std::uint8_t>& out, std::size_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

// One table: its records, the last of which is the terminal record.
struct Table {
    std::span<const std::uint8_t> bytes;
    std::size_t recordSize = 0;

    std::size_t Count() const { return bytes.size() / recordSize; }
    const std::uint8_t* Record(std::size_t index) const { return bytes.data() + index * recordSize; }
    std::span<const std::uint8_t> Records(std::size_t first, std::size_t end) const {
        return bytes.subspan(first * recordSize, (end - first) * recordSize);
    }
};

// A bag's generator and modulator indices, rebased into the new tables.
void AppendBags(std::vector<std::uint8_t>& out, const Table& bags, std::size_t first, std::size_t end,
                std::size_t generatorShift, std::size_t modulatorShift, std::size_t generatorBase,
                std::size_t modulatorBase) {
    for (std::size_t bag = first; bag < end; ++bag) {
        std::array<std::uint8_t, BagSize> record{};
        PutU16(record.data(), U16(bags.Record(bag)) - generatorShift + generatorBase);
        PutU16(record.data() + 2, U16(bags.Record(bag) + 2) - modulatorShift + modulatorBase);
        out.insert(out.end(), record.begin(), record.end());
    }
}

// The zones of one preset or instrument: its bags, and the generators and modulators
// they span. Each header's bag index, and each bag's, only ever grows: the next
// header's and the next bag's mark where these end.
struct Zones {
    std::size_t firstBag, endBag, firstGenerator, endGenerator, firstModulator, endModulator;
};

std::optional<Zones> ZonesOf(const Table& headers, std::size_t header, std::size_t bagField, const Table& bags,
                             const Table& generators, const Table& modulators) {
    Zones zones{};
    zones.firstBag = U16(headers.Record(header) + bagField);
    zones.endBag = U16(headers.Record(header + 1) + bagField);
    if (zones.firstBag > zones.endBag || zones.endBag >= bags.Count()) return std::nullopt;
    zones.firstGenerator = U16(bags.Record(zones.firstBag));
    zones.endGenerator = U16(bags.Record(zones.endBag));
    zones.firstModulator = U16(bags.Record(zones.firstBag) + 2);
    zones.endModulator = U16(bags.Record(zones.endBag) + 2);
    if (zones.firstGenerator > zones.endGenerator || zones.endGenerator >= generators.Count() ||
        zones.firstModulator > zones.endModulator || zones.endModulator >= modulators.Count()) {
        return std::nullopt;
    }
    return zones;
}

void Append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::optional<std::vector<std::uint8_t>> PresetTablesWithOnly(std::span<const std::uint8_t> pdtaBody,
                                                              std::uint16_t bank, std::uint16_t program) {
    // The nine tables, each once, in the order the format sets.
    std::array<Table, 9> tables{};
    std::size_t offset = 0;
    for (std::size_t i = 0; i < ChunkOrder.size(); ++i) {
        if (pdtaBody.size() - offset < 8) return std::nullopt;
        const std::uint8_t* header = pdtaBody.data() + offset;
        const std::uint32_t size = U32(header + 4);
        if (std::string_view(reinterpret_cast<const char*>(header), 4) != ChunkOrder[i] ||
            size > pdtaBody.size() - offset - 8 || size % RecordSizes[i] != 0 || size < RecordSizes[i]) {
            return std::nullopt;
        }
        tables[i] = Table{pdtaBody.subspan(offset + 8, size), RecordSizes[i]};
        offset += 8 + size;
    }
    const auto& [presets, presetBags, presetModulators, presetGenerators, instruments, instrumentBags,
                 instrumentModulators, instrumentGenerators, samples] = tables;

    std::size_t preset = 0;
    while (preset + 1 < presets.Count() &&
           !(U16(presets.Record(preset) + PresetBankField) == bank &&
             U16(presets.Record(preset) + PresetProgramField) == program)) {
        ++preset;
    }
    if (preset + 1 >= presets.Count()) return std::nullopt;

    const std::optional<Zones> presetZones =
        ZonesOf(presets, preset, PresetBagField, presetBags, presetGenerators, presetModulators);
    if (!presetZones) return std::nullopt;
    const auto [firstBag, endBag, firstGenerator, endGenerator, firstModulator, endModulator] = *presetZones;

    // The instruments the preset plays, numbered anew in the order it names them.
    std::vector<std::size_t> kept;
    std::vector<std::uint8_t> newPresetGenerators;
    for (std::size_t generator = firstGenerator; generator < endGenerator; ++generator) {
        std::array<std::uint8_t, GeneratorSize> record{};
        std::memcpy(record.data(), presetGenerators.Record(generator), GeneratorSize);
        if (U16(record.data()) == InstrumentGenerator) {
            const std::size_t instrument = U16(record.data() + 2);
            if (instrument + 1 >= instruments.Count()) return std::nullopt;
            std::size_t index = 0;
            while (index < kept.size() && kept[index] != instrument) ++index;
            if (index == kept.size()) kept.push_back(instrument);
            PutU16(record.data() + 2, index);
        }
        Append(newPresetGenerators, record);
    }

    std::vector<std::uint8_t> newInstruments, newInstrumentBags, newInstrumentModulators, newInstrumentGenerators;
    std::size_t bagCount = 0;
    for (const std::size_t instrument : kept) {
        const std::optional<Zones> zones =
            ZonesOf(instruments, instrument, InstrumentBagField, instrumentBags, instrumentGenerators, instrumentModulators);
        if (!zones) return std::nullopt;
        const auto [first, end, generatorsFrom, generatorsTo, modulatorsFrom, modulatorsTo] = *zones;
        std::array<std::uint8_t, InstrumentHeaderSize> header{};
        std::memcpy(header.data(), instruments.Record(instrument), InstrumentHeaderSize);
        PutU16(header.data() + InstrumentBagField, bagCount);
        Append(newInstruments, header);
        AppendBags(newInstrumentBags, instrumentBags, first, end, generatorsFrom, modulatorsFrom,
                   newInstrumentGenerators.size() / GeneratorSize, newInstrumentModulators.size() / ModulatorSize);
        Append(newInstrumentGenerators, instrumentGenerators.Records(generatorsFrom, generatorsTo));
        Append(newInstrumentModulators, instrumentModulators.Records(modulatorsFrom, modulatorsTo));
        bagCount += end - first;
    }

    // Each table ends with its terminal record, pointing past the last real one.
    std::array<std::uint8_t, InstrumentHeaderSize> lastInstrument{};
    std::memcpy(lastInstrument.data(), instruments.Record(instruments.Count() - 1), InstrumentHeaderSize);
    PutU16(lastInstrument.data() + InstrumentBagField, bagCount);
    Append(newInstruments, lastInstrument);
    std::array<std::uint8_t, BagSize> lastInstrumentBag{};
    PutU16(lastInstrumentBag.data(), newInstrumentGenerators.size() / GeneratorSize);
    PutU16(lastInstrumentBag.data() + 2, newInstrumentModulators.size() / ModulatorSize);
    Append(newInstrumentBags, lastInstrumentBag);
    Append(newInstrumentGenerators, instrumentGenerators.Records(instrumentGenerators.Count() - 1,
                                                                 instrumentGenerators.Count()));
    Append(newInstrumentModulators, instrumentModulators.Records(instrumentModulators.Count() - 1,
                                                                 instrumentModulators.Count()));

    std::vector<std::uint8_t> newPresets;
    std::array<std::uint8_t, PresetHeaderSize> header{};
    std::memcpy(header.data(), presets.Record(preset), PresetHeaderSize);
    PutU16(header.data() + PresetBagField, 0);
    Append(newPresets, header);
    std::memcpy(header.data(), presets.Record(presets.Count() - 1), PresetHeaderSize);
    PutU16(header.data() + PresetBagField, endBag - firstBag);
    Append(newPresets, header);

    std::vector<std::uint8_t> newPresetBags;
    AppendBags(newPresetBags, presetBags, firstBag, endBag + 1, firstGenerator, firstModulator, 0, 0);
    Append(newPresetGenerators, presetGenerators.Records(presetGenerators.Count() - 1, presetGenerators.Count()));
    std::vector<std::uint8_t> newPresetModulators;
    Append(newPresetModulators, presetModulators.Records(firstModulator, endModulator));
    Append(newPresetModulators, presetModulators.Records(presetModulators.Count() - 1, presetModulators.Count()));

    const std::array<const std::vector<std::uint8_t>*, 8> rebuilt = {
        &newPresets,  &newPresetBags,     &newPresetModulators,     &newPresetGenerators,
        &newInstruments, &newInstrumentBags, &newInstrumentModulators, &newInstrumentGenerators};
    std::size_t bodySize = 4;
    for (const auto* table : rebuilt) bodySize += 8 + table->size();
    bodySize += 8 + samples.bytes.size();

    std::vector<std::uint8_t> list;
    list.reserve(8 + bodySize);
    const auto appendTag = [&](std::string_view tag) { list.insert(list.end(), tag.begin(), tag.end()); };
    appendTag("LIST");
    AppendU32(list, bodySize);
    appendTag("pdta");
    for (std::size_t i = 0; i < rebuilt.size(); ++i) {
        appendTag(ChunkOrder[i]);
        AppendU32(list, rebuilt[i]->size());
        Append(list, *rebuilt[i]);
    }
    appendTag(ChunkOrder[8]);
    AppendU32(list, samples.bytes.size());
    Append(list, samples.bytes);
    return list;
}

}  // namespace varnolet
