#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "soundfont/sound_font_preset_tables.h"

namespace varnolet {

// A soundfont file as a reader sees it with its preset tables cut down to one preset
// and the zones of it that can sound the notes played (sound_font_preset_tables.h). Everything before the tables, the samples included, is
// read from the file itself and keeps its offsets; only the tables, the file's last
// chunk in every common font, are served from memory. A file laid out otherwise, or
// without that preset, reads exactly as it is.
class OnePresetSoundFontFile {
public:
    static std::unique_ptr<OnePresetSoundFontFile> Open(const std::string& path, std::uint16_t bank,
                                                        std::uint16_t program, const NotesPlayed& notes = {});
    // Over a file already open for reading (one in memory, say), which it then owns.
    static std::unique_ptr<OnePresetSoundFontFile> Open(std::FILE* file, std::uint16_t bank, std::uint16_t program,
                                                        const NotesPlayed& notes = {});
    ~OnePresetSoundFontFile();
    OnePresetSoundFontFile(const OnePresetSoundFontFile&) = delete;
    OnePresetSoundFontFile& operator=(const OnePresetSoundFontFile&) = delete;

    // As fread of exactly bytes, fseek and ftell: false, and nothing read, past the end.
    bool Read(void* buffer, std::int64_t bytes);
    bool Seek(std::int64_t offset, int origin);
    std::int64_t Tell() const { return position_; }

    std::int64_t Size() const { return tablesOffset_ + static_cast<std::int64_t>(tables_.size()); }
    // Whether the tables were cut down, or the file reads as it is.
    bool CutDown() const { return cutDown_; }

private:
    explicit OnePresetSoundFontFile(std::FILE* file) : file_(file) {}
    bool CutDownTables(std::int64_t fileLength, std::uint16_t bank, std::uint16_t program,
                       const NotesPlayed& notes);

    std::FILE* file_;
    bool cutDown_ = false;
    std::int64_t position_ = 0;
    // Where the file's own bytes end: the file's length, or where its tables began.
    std::int64_t tablesOffset_ = 0;
    // What stands there instead: the cut-down tables, or nothing.
    std::vector<std::uint8_t> tables_;
    // The file's RIFF size, changed to the new length.
    std::uint32_t riffSize_ = 0;
};

}  // namespace varnolet
