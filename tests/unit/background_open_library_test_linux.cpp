#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "gated_midi_library.h"
#include "midi/background_open_library.h"
#include "midi/midi_out_port.h"
#include "no_new_threads.h"

namespace varnolet {
namespace {

using testing_support::GatedMidiLibrary;

const std::string Device(MidiOutDeviceName);

// Too little memory for the worker's stack: the device still opens when it is asked
// for, on the asker's thread, and nothing is thrown at the program's start.
TEST(BackgroundOpenLibrary, WithoutAThreadTheDeviceOpensOnTheFirstAskersThread) {
    GatedMidiLibrary library({9});
    library.LetOpensFinish();
    std::optional<testing_support::NoNewThreads> noThreads(std::in_place);
    BackgroundOpenLibrary background(library, Device);
    noThreads.reset();
    EXPECT_TRUE(library.Calls().empty()) << "nothing opened before it was asked for";
    EXPECT_EQ(background.OpenA(Device), 9u);
    const auto calls = library.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    background.Close(9);
}

}  // namespace
}  // namespace varnolet
