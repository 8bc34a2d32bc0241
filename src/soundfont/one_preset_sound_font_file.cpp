/*
 * Presents a soundfont as one continuous stream made of two parts: the file's own bytes up to
 * tablesOffset_, then tables_ from memory. Open tries to cut the tables down and otherwise sets
 * the view to pass the whole file through. Read joins the two parts and puts the new RIFF size
 * over the old one, while Seek and Read share position_, which is separate from the FILE's own
 * position.
 */
#include "soundfont/one_preset_sound_font_file.h"

#include <algorithm>
#include <cstring>

#include "soundfont/little_endian.h"
#include "soundfont/sound_font_preset_tables.h"

namespace varnolet {

namespace {

using little_endian::U32;

// Seeks to an absolute offset each time, so no caller depends on where the last read left the
// file. A short read counts as failure.
bool ReadAt(std::FILE* file, std::int64_t offset, void* buffer, std::size_t bytes) {
    return fseeko(file, offset, SEEK_SET) == 0 && std::fread(buffer, 1, bytes, file) == bytes;
}

// The RIFF size field, bytes 4 to 7 of the file.
constexpr std::int64_t RiffSizeOffset = 4;

}  // namespace

std::unique_ptr<OnePresetSoundFontFile> OnePresetSoundFontFile::Open(const std::string& path, std::uint16_t bank,
                                                                     std::uint16_t program, const NotesPlayed& notes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    return file ? Open(file, bank, program, notes) : nullptr;
}

std::unique_ptr<OnePresetSoundFontFile> OnePresetSoundFontFile::Open(std::FILE* file, std::uint16_t bank,
                                                                     std::uint16_t program, const NotesPlayed& notes) {
    // The view owns file from here on, so each early return below closes it through the
    // destructor.
    std::unique_ptr<OnePresetSoundFontFile> view(new OnePresetSoundFontFile(file));
    if (fseeko(file, 0, SEEK_END) != 0) return nullptr;
    const std::int64_t length = ftello(file);
    if (length < 0) return nullptr;
    // With no tables in memory and the boundary at the file's end, Size() is the file's length and
    // Read takes everything from the file.
    if (!view->CutDownTables(length, bank, program, notes)) {
        view->cutDown_ = false;
        view->tables_.clear();
        view->tablesOffset_ = length;
    }
    return view;
}

OnePresetSoundFontFile::~OnePresetSoundFontFile() { std::fclose(file_); }

bool OnePresetSoundFontFile::CutDownTables(std::int64_t fileLength, std::uint16_t bank, std::uint16_t program,
                                           const NotesPlayed& notes) {
    std::uint8_t header[12];
    if (!ReadAt(file_, 0, header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "sfbk", 4) != 0) {
        return false;
    }
    // Every size is held against what the file really has before anything is read or
    // made by it: a damaged font claiming gigabytes is read as it is, and refused by
    // the synthesizer as it would be without this view.
    const std::int64_t riffEnd = 8 + static_cast<std::int64_t>(U32(header + 4));
    if (riffEnd > fileLength) return false;
    // Walk the top-level chunks to the tables; they must be the last.
    std::int64_t offset = 12;
    while (offset + 12 <= riffEnd) {
        std::uint8_t chunk[12];
        if (!ReadAt(file_, offset, chunk, sizeof chunk)) return false;
        const std::int64_t size = U32(chunk + 4);
        // Chunks are padded to an even length that the size field leaves out: a size of 5 takes 8
        // + 5 + 1 = 14 bytes.
        const std::int64_t end = offset + 8 + size + (size & 1);
        if (end > riffEnd) return false;
        if (std::memcmp(chunk, "LIST", 4) == 0 && std::memcmp(chunk + 8, "pdta", 4) == 0) {
            // The size counts the 4 bytes of "pdta", which are not part of the body. Tables
            // followed by another chunk are refused, since what Read serves ends with tables_.
            if (end != riffEnd || size < 4 || size - 4 > static_cast<std::int64_t>(LongestPresetTables)) return false;
            std::vector<std::uint8_t> body(static_cast<std::size_t>(size - 4));
            if (!ReadAt(file_, offset + 12, body.data(), body.size())) return false;
            std::optional<std::vector<std::uint8_t>> tables = PresetTablesWithOnly(body, bank, program, notes);
            if (!tables) return false;
            tables_ = std::move(*tables);
            tablesOffset_ = offset;
            // The RIFF size leaves out its own 8-byte header: tables of 500 bytes at offset 1000
            // make a length of 1500 and a size of 1492.
            riffSize_ = static_cast<std::uint32_t>(offset + static_cast<std::int64_t>(tables_.size()) - 8);
            cutDown_ = true;
            return true;
        }
        offset = end;
    }
    return false;
}

bool OnePresetSoundFontFile::Read(void* buffer, std::int64_t bytes) {
    if (bytes < 0 || bytes > Size() - position_) return false;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::int64_t start = position_;
    // With tables at 1000, a read of 30 bytes from 990 takes 10 from the file and 20 from tables_.
    // A start past the boundary gives a negative difference, clamped to 0.
    const std::int64_t fromFile = std::clamp<std::int64_t>(tablesOffset_ - start, 0, bytes);
    if (fromFile > 0 && !ReadAt(file_, start, out, static_cast<std::size_t>(fromFile))) return false;
    if (bytes > fromFile) {
        std::memcpy(out + fromFile, tables_.data() + (start + fromFile - tablesOffset_),
                    static_cast<std::size_t>(bytes - fromFile));
    }
    // The size field tells the new length.
    if (cutDown_) {
        // Done byte by byte because a read may cover only part of the field: one starting at 6
        // gets just its upper two bytes, at out[0] and out[1].
        for (std::int64_t i = 0; i < 4; ++i) {
            const std::int64_t at = RiffSizeOffset + i;
            if (at >= start && at < start + bytes) out[at - start] = static_cast<std::uint8_t>(riffSize_ >> (8 * i));
        }
    }
    // Moved only after everything succeeded, so a failed read leaves the position where it was.
    position_ += bytes;
    return true;
}

bool OnePresetSoundFontFile::Seek(std::int64_t offset, int origin) {
    std::int64_t target = 0;
    switch (origin) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = position_ + offset; break;
    case SEEK_END: target = Size() + offset; break;
    default: return false;
    }
    // The end itself is a valid position, from which only a read of 0 bytes succeeds. A refused
    // seek leaves position_ unchanged.
    if (target < 0 || target > Size()) return false;
    position_ = target;
    return true;
}

}  // namespace varnolet
