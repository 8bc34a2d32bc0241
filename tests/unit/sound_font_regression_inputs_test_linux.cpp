#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "soundfont/one_preset_sound_font_file.h"

namespace varnolet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Inputs that once made the reader take gigabytes, or grow its tables with the square
// of the font and wrap their indices: each reads within its own size and little memory.
TEST(OnePresetSoundFontFileRegression, KeptInputsReadWithinTheirSizeInLittleMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& entry : std::filesystem::directory_iterator(VARNOLET_SOUNDFONT_INPUTS)) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        const auto read = [&path] {
            const auto file = OnePresetSoundFontFile::Open(path, 0, 0);
            if (!file) std::_Exit(2);
            if (file->Size() > static_cast<std::int64_t>(std::filesystem::file_size(path)) + 12) std::_Exit(3);
            Bytes all(static_cast<std::size_t>(file->Size()));
            if (!file->Read(all.data(), file->Size())) std::_Exit(4);
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            std::_Exit(usage.ru_maxrss < 512 * 1024 ? 0 : 5);  // KiB
        };
        EXPECT_EXIT(read(), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace varnolet
