#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "riff_bytes.h"
#include "soundfont/one_preset_sound_font_file.h"
#include "soundfont/sound_font_preset_tables.h"

namespace varnolet {
namespace {

using namespace testing_support;

struct Tables {
    Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;

    Tables() {
        const auto preset = [&](const std::string& name, unsigned program, unsigned bag) {
            Name(phdr, name);
            U16(phdr, program);
            U16(phdr, 0);
            U16(phdr, bag);
            U32(phdr, 0);
            U32(phdr, 0);
            U32(phdr, 0);
        };
        const auto bag = [](Bytes& bags, unsigned generator, unsigned modulator) {
            U16(bags, generator);
            U16(bags, modulator);
        };
        const auto generator = [](Bytes& generators, unsigned oper, unsigned amount) {
            U16(generators, oper);
            U16(generators, amount);
        };
        const auto modulator = [](Bytes& modulators, unsigned source, unsigned amount) {
            U16(modulators, source);
            U16(modulators, 48);  // initial attenuation
            U16(modulators, amount);
            U16(modulators, 0);
            U16(modulators, 0);
        };
        preset("Strings", 1, 0);
        preset("Piano", 0, 1);
        preset("EOP", 0, 4);
        // Strings: one zone. Piano: a global zone, then two instrument zones.
        bag(pbag, 0, 0);
        bag(pbag, 1, 0);
        bag(pbag, 2, 1);
        bag(pbag, 4, 1);
        bag(pbag, 6, 1);
        modulator(pmod, 2, 960);  // the piano's global modulator
        modulator(pmod, 0, 0);
        generator(pgen, 41, 2);   // Strings: instrument 2
        generator(pgen, 48, 100); // Piano global: attenuation
        generator(pgen, 43, 0x7F3C);
        generator(pgen, 41, 1);   // Piano: instrument 1 ...
        generator(pgen, 43, 0x3B00);
        generator(pgen, 41, 0);   // ... then instrument 0
        generator(pgen, 0, 0);

        const auto instrument = [&](const std::string& name, unsigned bagIndex) {
            Name(inst, name);
            U16(inst, bagIndex);
        };
        instrument("Piano Low", 0);
        instrument("Piano High", 2);
        instrument("Violin", 3);
        instrument("EOI", 4);
        bag(ibag, 0, 0);  // Piano Low: two zones, the first with a modulator
        bag(ibag, 2, 1);
        bag(ibag, 3, 1);  // Piano High
        bag(ibag, 5, 1);  // Violin
        bag(ibag, 6, 1);
        modulator(imod, 13, 500);
        modulator(imod, 0, 0);
        generator(igen, 43, 0x3B00);
        generator(igen, 53, 0);
        generator(igen, 53, 1);
        generator(igen, 8, 9000);
        generator(igen, 53, 2);
        generator(igen, 53, 3);
        generator(igen, 0, 0);

        for (const char* sample : {"LowA", "LowB", "High", "Violin", "EOS"}) {
            Name(shdr, sample);
            for (int i = 0; i < 5; ++i) U32(shdr, 0);
            shdr.push_back(60);
            shdr.push_back(0);
            U16(shdr, 0);
            U16(shdr, 1);
        }
    }

    Bytes Body() const {
        Bytes body;
        for (const auto& [id, table] : std::vector<std::pair<std::string, const Bytes*>>{
                 {"phdr", &phdr}, {"pbag", &pbag}, {"pmod", &pmod}, {"pgen", &pgen}, {"inst", &inst},
                 {"ibag", &ibag}, {"imod", &imod}, {"igen", &igen}, {"shdr", &shdr}}) {
            const Bytes chunk = Chunk(id, *table);
            body.insert(body.end(), chunk.begin(), chunk.end());
        }
        return body;
    }
};

// The nine tables of a "LIST pdta" chunk, by name.
std::vector<std::pair<std::string, Bytes>> ReadTables(const Bytes& list) {
    EXPECT_EQ(std::string(list.begin(), list.begin() + 4), "LIST");
    EXPECT_EQ(std::string(list.begin() + 8, list.begin() + 12), "pdta");
    std::vector<std::pair<std::string, Bytes>> tables;
    std::size_t offset = 12;
    while (offset + 8 <= list.size()) {
        const std::size_t size = list[offset + 4] | (list[offset + 5] << 8) | (list[offset + 6] << 16);
        tables.emplace_back(std::string(list.begin() + offset, list.begin() + offset + 4),
                            Bytes(list.begin() + offset + 8, list.begin() + offset + 8 + size));
        offset += 8 + size;
    }
    EXPECT_EQ(offset, list.size());
    return tables;
}

TEST(PresetTablesWithOnly, KeepTheOnePresetAndItsInstrumentsRenumberedInTheOrderItPlaysThem) {
    const Tables font;
    const auto list = PresetTablesWithOnly(font.Body(), 0, 0);
    ASSERT_TRUE(list.has_value());
    const auto tables = ReadTables(*list);
    ASSERT_EQ(tables.size(), 9u);

    const Bytes& phdr = tables[0].second;
    ASSERT_EQ(phdr.size(), 2 * 38u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(phdr.data())), "Piano");
    EXPECT_EQ(Bytes(phdr.begin() + 20, phdr.begin() + 26), Words({0, 0, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(phdr.data() + 38)), "EOP");
    EXPECT_EQ(Bytes(phdr.begin() + 38 + 24, phdr.begin() + 38 + 26), Words({3}));
    EXPECT_EQ(tables[1].second, Words({0, 0, 1, 1, 3, 1, 5, 1}));  // bags rebased, terminal last
    EXPECT_EQ(tables[2].second, Bytes(font.pmod.begin(), font.pmod.end()));
    // Instrument 1 is now 0 and instrument 0 is now 1; the other generators as they were.
    EXPECT_EQ(tables[3].second, Words({48, 100, 43, 0x7F3C, 41, 0, 43, 0x3B00, 41, 1, 0, 0}));

    const Bytes& inst = tables[4].second;
    ASSERT_EQ(inst.size(), 3 * 22u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inst.data())), "Piano High");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inst.data() + 22)), "Piano Low");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inst.data() + 44)), "EOI");
    EXPECT_EQ((Bytes{inst[20], inst[21], inst[42], inst[43], inst[64], inst[65]}), Words({0, 1, 3}));
    // Piano High's zone, then Piano Low's two, with its modulator; the three samples they
    // play keep their numbers, and the violin's is left out.
    EXPECT_EQ(tables[5].second, Words({0, 0, 2, 0, 4, 1, 5, 1}));
    EXPECT_EQ(tables[6].second, Bytes(font.imod.begin(), font.imod.end()));
    EXPECT_EQ(tables[7].second, Words({8, 9000, 53, 2, 43, 0x3B00, 53, 0, 53, 1, 0, 0}));
    Bytes samples(font.shdr.begin(), font.shdr.begin() + 3 * 46);
    samples.insert(samples.end(), font.shdr.end() - 46, font.shdr.end());
    EXPECT_EQ(tables[8].second, samples);
}

TEST(PresetTablesWithOnly, NothingForAMissingPreset) {
    const Tables font;
    EXPECT_FALSE(PresetTablesWithOnly(font.Body(), 0, 5).has_value());
    EXPECT_FALSE(PresetTablesWithOnly(font.Body(), 128, 0).has_value());
    EXPECT_TRUE(PresetTablesWithOnly(font.Body(), 0, 1).has_value());
}

void SetWord(Bytes& table, std::size_t at, unsigned value) {
    table[at] = static_cast<std::uint8_t>(value & 0xFF);
    table[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

TEST(PresetTablesWithOnly, NothingForMalformedTablesOrZonesSharedByTheInstrumentsKept) {
    const struct {
        const char* what;
        void (*damage)(Tables&);
    } cases[] = {
        {"a table one byte short", [](Tables& t) { t.pgen.pop_back(); }},
        // Even lengths, so no padding hides the record that is cut.
        {"sample headers ending mid-record", [](Tables& t) { t.shdr.insert(t.shdr.end(), {0, 0}); }},
        {"instrument generators ending mid-record", [](Tables& t) { t.igen.insert(t.igen.end(), {0, 0}); }},
        {"a table without its terminal record", [](Tables& t) { t.imod.clear(); }},
        {"an instrument past the last", [](Tables& t) { SetWord(t.pgen, 5 * 4 + 2, 9); }},
        {"the end of presets before the piano's bags", [](Tables& t) { SetWord(t.phdr, 2 * 38 + 24, 0); }},
        {"a zone's generators falling back", [](Tables& t) { SetWord(t.ibag, 1 * 4, 4); }},
        {"two instruments played sharing zones",
         [](Tables& t) {
             SetWord(t.pgen, 3 * 4 + 2, 2);   // the piano plays Violin and Piano Low ...
             SetWord(t.inst, 2 * 22 + 20, 0);  // ... and Violin's zones now take in Piano Low's
         }},
        // A zone ends at the next bag's indices: each must stay short of its table's
        // terminal record, and the next header's bag inside the bag table.
        {"Piano High's generators running to the end of their table", [](Tables& t) { SetWord(t.ibag, 3 * 4, 7); }},
        {"Piano High's modulators running to the end of their table",
         [](Tables& t) { SetWord(t.ibag, 3 * 4 + 2, 2); }},
        {"the end of presets' bag one past the bag table",
         [](Tables& t) {
             SetWord(t.phdr, 2 * 38 + 24, 5);
             // Tables long enough that the chunk header after the bags ("pmod", read as
             // indices 28016 and 25711) would pass as the piano's last bag.
             t.pgen.resize(t.pgen.size() + 28100 * 4, 0);
             t.pmod.resize(t.pmod.size() + 25800 * 10, 0);
         }},
        // A writer that counts past 65535 in 16 bits wraps back to small indices.
        {"a zone's modulators falling back", [](Tables& t) { SetWord(t.ibag, 1 * 4 + 2, 2); }},
        {"more generators than 16-bit indices reach",
         [](Tables& t) { t.igen.resize((MostPresetTableRecords + 1) * 4, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tables font;
        c.damage(font);
        EXPECT_FALSE(PresetTablesWithOnly(font.Body(), 0, 0).has_value());
    }
    const Bytes body = Tables().Body();
    EXPECT_FALSE(PresetTablesWithOnly(std::span(body).first(body.size() - 10), 0, 0).has_value());
    // As many as they reach is not too many.
    Tables most;
    most.igen.resize(MostPresetTableRecords * 4, 0);
    EXPECT_TRUE(PresetTablesWithOnly(most.Body(), 0, 0).has_value());
}

// Played only at keys 60 to 83, velocity 100: the piano's zone for keys up to 59 (it
// plays Piano Low) is left out, and with it Piano Low and its samples; the global zone
// stays. Each row moves a range the synthesizer reads, at the preset or at the
// instrument, and names the samples the kept instrument zones play, in their order, and
// the sample headers kept, numbered anew.
TEST(PresetTablesWithOnly, KeepOnlyTheZonesThatCanSoundTheNotesPlayedAndTheirSamples) {
    constexpr NotesPlayed Notes{60, 83, 100, 100};
    constexpr std::size_t LowZoneRange = 4 * 4;   // the piano's generator 4: Piano Low's key range
    constexpr std::size_t LowFirstZoneRange = 0;  // Piano Low's first zone: its key range
    using Names = std::vector<std::string>;
    const struct {
        const char* what;
        void (*change)(Tables&);
        Names instruments, played, samples;
    } cases[] = {
        {"as it is", [](Tables&) {}, {"Piano High"}, {"High"}, {"High"}},
        {"the piano's key range up to 60, Piano Low's first zone up to 59",
         [](Tables& t) { SetWord(t.pgen, LowZoneRange + 2, 0x3C00); }, {"Piano High", "Piano Low"},
         {"High", "LowB"}, {"LowB", "High"}},
        {"the piano's key range 83 up", [](Tables& t) { SetWord(t.pgen, LowZoneRange + 2, 0x7F53); },
         {"Piano High", "Piano Low"}, {"High", "LowB"}, {"LowB", "High"}},
        {"the piano's key range 84 up", [](Tables& t) { SetWord(t.pgen, LowZoneRange + 2, 0x7F54); },
         {"Piano High"}, {"High"}, {"High"}},
        {"a velocity range 100 to 100 in its place",
         [](Tables& t) {
             SetWord(t.pgen, LowZoneRange, 44);
             SetWord(t.pgen, LowZoneRange + 2, 0x6464);
         },
         {"Piano High", "Piano Low"}, {"High", "LowB"}, {"LowB", "High"}},
        {"a velocity range up to 99 in its place",
         [](Tables& t) {
             SetWord(t.pgen, LowZoneRange, 44);
             SetWord(t.pgen, LowZoneRange + 2, 0x6300);
         },
         {"Piano High"}, {"High"}, {"High"}},
        {"a velocity range 101 up in its place",
         [](Tables& t) {
             SetWord(t.pgen, LowZoneRange, 44);
             SetWord(t.pgen, LowZoneRange + 2, 0x7F65);
         },
         {"Piano High"}, {"High"}, {"High"}},
        {"Piano Low played, its first zone for velocities up to 99",
         [](Tables& t) {
             SetWord(t.pgen, LowZoneRange + 2, 0x7F00);
             SetWord(t.igen, LowFirstZoneRange, 44);
             SetWord(t.igen, LowFirstZoneRange + 2, 0x6300);
         },
         {"Piano High", "Piano Low"}, {"High", "LowB"}, {"LowB", "High"}},
        {"Piano Low played, its first zone for velocities 100 up",
         [](Tables& t) {
             SetWord(t.pgen, LowZoneRange + 2, 0x7F00);
             SetWord(t.igen, LowFirstZoneRange, 44);
             SetWord(t.igen, LowFirstZoneRange + 2, 0x7F64);
         },
         {"Piano High", "Piano Low"}, {"High", "LowA", "LowB"}, {"LowA", "LowB", "High"}},
        // The sample fields after the name: five 32-bit ones, pitch, correction, link, type.
        {"the high sample the left half of a pair with the violin's",
         [](Tables& t) {
             SetWord(t.shdr, 2 * 46 + 42, 3);
             SetWord(t.shdr, 2 * 46 + 44, 4);
         },
         {"Piano High"}, {"High"}, {"High", "Violin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tables font;
        c.change(font);
        const auto list = PresetTablesWithOnly(font.Body(), 0, 0, Notes);
        ASSERT_TRUE(list.has_value());
        const auto tables = ReadTables(*list);
        ASSERT_EQ(tables.size(), 9u);
        const auto names = [](const Bytes& table, std::size_t recordSize) {
            Names all;
            for (std::size_t at = 0; at + recordSize < table.size(); at += recordSize) {
                all.emplace_back(reinterpret_cast<const char*>(table.data() + at));
            }
            return all;
        };
        EXPECT_EQ(names(tables[4].second, 22), c.instruments);
        const Names samples = names(tables[8].second, 46);
        EXPECT_EQ(samples, c.samples);
        Names played;
        const Bytes& igen = tables[7].second;
        for (std::size_t at = 0; at + 4 <= igen.size(); at += 4) {
            const unsigned sample = igen[at + 2] | (igen[at + 3] << 8);
            if ((igen[at] | (igen[at + 1] << 8)) == 53) played.push_back(sample < samples.size() ? samples[sample] : "?");
        }
        EXPECT_EQ(played, c.played);
        EXPECT_EQ(tables[5].second.size() / 4 - 1, c.played.size()) << "one zone for each sample played";
        // The preset's global zone first, with its modulator.
        ASSERT_GE(tables[1].second.size(), 8u);
        EXPECT_EQ(Bytes(tables[1].second.begin(), tables[1].second.begin() + 8), Words({0, 0, 1, 1}));
        EXPECT_EQ(Bytes(tables[3].second.begin(), tables[3].second.begin() + 4), Words({48, 100}));
        // A link names the other half by its new number.
        const Bytes& shdr = tables[8].second;
        for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
            if ((shdr[i * 46 + 44] & 0x0E) != 0) {
                EXPECT_EQ(samples.at(shdr[i * 46 + 42]), "Violin");
            }
        }
    }
}

class OnePresetSoundFontFileTest : public ::testing::Test {
protected:
    std::string Write(const std::vector<Bytes>& chunks) {
        Bytes riff;
        for (const Bytes& chunk : chunks) riff.insert(riff.end(), chunk.begin(), chunk.end());
        original_ = {'R', 'I', 'F', 'F'};
        U32(original_, 4 + riff.size());
        original_.insert(original_.end(), {'s', 'f', 'b', 'k'});
        original_.insert(original_.end(), riff.begin(), riff.end());
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("varnolet-font-" + std::to_string(::getpid()) + ".sf2")).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(original_.data()),
                                                    static_cast<std::streamsize>(original_.size()));
        path_ = path;
        return path;
    }
    void TearDown() override {
        if (!path_.empty()) std::filesystem::remove(path_);
    }

    Bytes ReadAll(OnePresetSoundFontFile& file) {
        Bytes all(static_cast<std::size_t>(file.Size()));
        EXPECT_TRUE(file.Seek(0, SEEK_SET));
        EXPECT_TRUE(file.Read(all.data(), file.Size()));
        return all;
    }

    Bytes original_;
    std::string path_;
    const Bytes info_ = List("INFO", {Chunk("ifil", Words({2, 1}))});
    const Bytes samples_ = List("sdta", {Chunk("smpl", Bytes(1001, 0x55))});  // odd: padded
};

TEST_F(OnePresetSoundFontFileTest, ReadsTheFileUpToItsTablesThenTheCutDownTables) {
    const Tables font;
    const std::string path = Write({info_, samples_, List("pdta", {font.Body()})});
    const auto file = OnePresetSoundFontFile::Open(path, 0, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->CutDown());

    const Bytes all = ReadAll(*file);
    const std::size_t tablesAt = 12 + info_.size() + samples_.size();
    Bytes expected(original_.begin(), original_.begin() + static_cast<std::ptrdiff_t>(tablesAt));
    const Bytes tables = *PresetTablesWithOnly(font.Body(), 0, 0);
    expected.insert(expected.end(), tables.begin(), tables.end());
    const std::size_t riffSize = expected.size() - 8;
    for (int i = 0; i < 4; ++i) expected[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    EXPECT_EQ(all, expected);

    // Reads that cross from the file into the tables, and seeks from each origin.
    ASSERT_TRUE(file->Seek(static_cast<std::int64_t>(tablesAt) - 3, SEEK_SET));
    Bytes across(10);
    ASSERT_TRUE(file->Read(across.data(), 10));
    EXPECT_EQ(across, Bytes(expected.begin() + tablesAt - 3, expected.begin() + tablesAt + 7));
    EXPECT_EQ(file->Tell(), static_cast<std::int64_t>(tablesAt) + 7);
    ASSERT_TRUE(file->Seek(-7, SEEK_CUR));
    EXPECT_EQ(file->Tell(), static_cast<std::int64_t>(tablesAt));
    ASSERT_TRUE(file->Seek(-2, SEEK_END));
    Bytes tail(3);
    EXPECT_FALSE(file->Read(tail.data(), 3));  // past the end: nothing read
    EXPECT_EQ(file->Tell(), file->Size() - 2);
    EXPECT_TRUE(file->Read(tail.data(), 2));
    EXPECT_FALSE(file->Seek(1, SEEK_END));
    EXPECT_FALSE(file->Seek(-1, SEEK_SET));
}

// A read that starts or ends inside the RIFF size field patches the bytes it was asked
// for and no others: the view read in two parts at every split point, each part into a
// buffer of exactly its size (where AddressSanitizer catches one byte written past it).
TEST_F(OnePresetSoundFontFileTest, ReadInTwoPartsAtEverySplitItReadsAsInOne) {
    const Tables font;
    const auto file = OnePresetSoundFontFile::Open(Write({info_, samples_, List("pdta", {font.Body()})}), 0, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->CutDown());
    const Bytes whole = ReadAll(*file);
    for (std::int64_t split = 0; split <= file->Size(); ++split) {
        Bytes first(static_cast<std::size_t>(split));
        Bytes second(static_cast<std::size_t>(file->Size() - split));
        ASSERT_TRUE(file->Seek(0, SEEK_SET));
        ASSERT_TRUE(file->Read(first.data(), split)) << split;
        ASSERT_TRUE(file->Read(second.data(), file->Size() - split)) << split;
        first.insert(first.end(), second.begin(), second.end());
        ASSERT_EQ(first, whole) << split;
    }
}

TEST_F(OnePresetSoundFontFileTest, ReadsAsItIsWhenTheTablesAreNotLastOrLackThePreset) {
    const Tables font;
    for (const auto& [what, chunks, bank] : std::vector<std::tuple<std::string, std::vector<Bytes>, std::uint16_t>>{
             {"tables before the samples", {info_, List("pdta", {font.Body()}), samples_}, 0},
             {"no such preset", {info_, samples_, List("pdta", {font.Body()})}, 7},
             {"no tables", {info_, samples_}, 0}}) {
        SCOPED_TRACE(what);
        const auto file = OnePresetSoundFontFile::Open(Write(chunks), bank, 0);
        ASSERT_NE(file, nullptr);
        EXPECT_FALSE(file->CutDown());
        EXPECT_EQ(ReadAll(*file), original_);
    }
    EXPECT_EQ(OnePresetSoundFontFile::Open(path_ + ".missing", 0, 0), nullptr);
}

}  // namespace
}  // namespace varnolet
