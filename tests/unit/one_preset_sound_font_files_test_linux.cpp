#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "small_sound_font.h"
#include "soundfont/one_preset_sound_font_file.h"

namespace varnolet {
namespace {

std::size_t OpenFileDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// The view owns its file from the moment it is given it, whatever becomes of the open:
// a file left open for each font tried would outlast the program's every start.
TEST(OnePresetSoundFontFileDescriptors, EveryOpenLeavesNoFileOpenOnceTheViewIsGone) {
    const auto bytes = testing_support::SmallSoundFont{}.File();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("varnolet-fd-" + std::to_string(getpid()) + ".sf2")).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    const std::size_t before = OpenFileDescriptors();
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(OnePresetSoundFontFile::Open(path, 0, 0)->CutDown());
        EXPECT_FALSE(OnePresetSoundFontFile::Open(path, 7, 0)->CutDown());  // read as it is
        // A file that cannot seek gives no view, and is closed.
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        EXPECT_EQ(OnePresetSoundFontFile::Open(fdopen(ends[0], "rb"), 0, 0), nullptr);
        close(ends[1]);
    }
    EXPECT_EQ(OpenFileDescriptors(), before);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace varnolet
