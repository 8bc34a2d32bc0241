// libFuzzer's entry: any bytes as a soundfont file, read through the view the
// synthesizer's loader reads. Beyond what ASan and UBSan catch, it stops on a view
// longer than the file allows for, one that cannot be read through to its end, and
// cut-down tables that do not cut down to themselves (an index rebased wrongly).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "soundfont/little_endian.h"
#include "soundfont/one_preset_sound_font_file.h"
#include "soundfont/sound_font_preset_tables.h"

namespace {

using varnolet::NotesPlayed;
using varnolet::OnePresetSoundFontFile;
using varnolet::PresetTablesWithOnly;
using varnolet::little_endian::U32;

constexpr std::size_t ListHeader = 12;  // "LIST", its size, "pdta"
// The notes the program's loader keeps zones for.
constexpr NotesPlayed PressButtonNotes{60, 83, 100, 100};

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "sound_font_fuzzer: %s\n", what);
    std::abort();
}

// The last top-level chunk of a RIFF file: where the view puts its tables.
std::span<const std::uint8_t> LastChunk(std::span<const std::uint8_t> riff) {
    std::size_t offset = 12;
    std::span<const std::uint8_t> last;
    while (offset + 8 <= riff.size()) {
        const std::size_t size = U32(riff.data() + offset + 4);
        if (size > riff.size() - offset - 8) break;
        last = riff.subspan(offset, 8 + size);
        offset += 8 + size + (size & 1);
    }
    return last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    for (const std::uint16_t program : {0, 1}) {
        if (const auto tables = PresetTablesWithOnly(input, 0, program)) {
            Require(tables->size() <= size + ListHeader, "the tables grew past their bound");
        }
    }

    std::vector<std::uint8_t> bytes(data, data + size);
    std::FILE* file = bytes.empty() ? nullptr : fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file) return 0;
    const auto view = OnePresetSoundFontFile::Open(file, 0, 0, PressButtonNotes);
    Require(view != nullptr, "a readable file gave no view");
    Require(view->Size() <= static_cast<std::int64_t>(size + ListHeader), "the view grew past its bound");
    std::vector<std::uint8_t> all(static_cast<std::size_t>(view->Size()));
    Require(view->Seek(0, SEEK_SET) && view->Read(all.data(), view->Size()), "the view cannot be read through");
    if (!view->CutDown()) {
        Require(all == bytes, "a font read as it is came out changed");
        return 0;
    }
    Require(U32(all.data() + 4) + 8 == all.size(), "the RIFF size is not the view's");
    const std::span<const std::uint8_t> list = LastChunk(all);
    Require(list.size() > ListHeader, "the cut-down tables are not the last chunk");
    const auto again = PresetTablesWithOnly(list.subspan(ListHeader), 0, 0, PressButtonNotes);
    Require(again && std::span<const std::uint8_t>(*again).size() == list.size() &&
                std::equal(again->begin(), again->end(), list.begin()),
            "the cut-down tables do not cut down to themselves");
    return 0;
}
