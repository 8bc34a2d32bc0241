/*
 * Checks that a device opened ahead of time on a worker thread goes to the first open that names
 * it, and is closed at destruction if nobody claims it. The gated library holds opens back until
 * LetOpensFinish, gives out the listed handles in order and logs each call with its thread. Each
 * test compares the whole log after the inner scope ends, so calls made by the destructor count
 * too.
 */
#include <gtest/gtest.h>

#include <thread>

#include "gated_midi_library.h"
#include "midi/background_open_library.h"
#include "midi/midi_out_port.h"

namespace varnolet {
namespace {

using testing_support::GatedMidiLibrary;
using Names = std::vector<std::string>;

const std::string Device(MidiOutDeviceName);
constexpr std::uint8_t Press[] = {0x90, 0x3C, 0x64};

TEST(BackgroundOpenLibrary, HandsTheWorkersResultToTheFirstOpenOfItsDevice) {
    for (const MidiOutHandle result : {MidiOutHandle{9}, MidiOutHandle{0}}) {
        SCOPED_TRACE(result);
        // The worker's open takes the first result and the repeat open takes 12, so the handle
        // returned tells which open answered.
        GatedMidiLibrary library({result, 12});
        {
            BackgroundOpenLibrary background(library, Device);
            library.LetOpensFinish();
            EXPECT_EQ(background.OpenA(Device), result);
            // Handle 0 is a failed open: there is nothing to play or close, yet it still uses up
            // the worker's result, so the next OpenA gets 12 instead of 0 again.
            if (result != 0) {
                background.PutMIDIMessage(result, Press, 3);
                background.Close(result);
            }
            // The worker's result is handed over once; a later open is a new one.
            EXPECT_EQ(background.OpenA(Device), 12u);
            background.Close(12);
        }
        const auto calls = library.Calls();
        if (result != 0) {
            EXPECT_EQ(library.CallNames(), (Names{"OpenA " + Device + " -> 9", "PutMIDIMessage 9 length 3", "Close 9",
                                                  "OpenA " + Device + " -> 12", "Close 12"}));
        } else {
            EXPECT_EQ(library.CallNames(), (Names{"OpenA " + Device + " -> 0", "OpenA " + Device + " -> 12", "Close 12"}));
        }
        ASSERT_FALSE(calls.empty());
        EXPECT_NE(calls.front().thread, std::this_thread::get_id()) << "the first open ran on the worker";
        for (std::size_t i = 1; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].thread, std::this_thread::get_id()) << calls[i].what;
        }
    }
}

TEST(BackgroundOpenLibrary, OtherDevicesOpenOnTheCallersThreadAfterTheWorker) {
    GatedMidiLibrary library({9, 10});
    {
        BackgroundOpenLibrary background(library, Device);
        // Let the worker go only from another thread, while this one is already asking.
        std::thread release([&library] { library.LetOpensFinish(); });
        // Getting 10 and not 9 shows that the worker's open came first, although the gate may
        // still be shut when this call starts.
        EXPECT_EQ(background.OpenA("Another Synth"), 10u);
        release.join();
        const auto calls = library.Calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].thread, std::this_thread::get_id());
    }
    // Nobody took the worker's device: it is released with the library, once.
    EXPECT_EQ(library.CallNames(), (Names{"OpenA " + Device + " -> 9", "OpenA Another Synth -> 10", "Close 9"}));
}

TEST(BackgroundOpenLibrary, DestructionWaitsForTheWorkerAndReleasesAnUnclaimedDevice) {
    for (const MidiOutHandle result : {MidiOutHandle{9}, MidiOutHandle{0}}) {
        SCOPED_TRACE(result);
        GatedMidiLibrary library({result});
        // Declared outside the scope so that the destructor can run while the gate is still shut;
        // joining inside would open it first.
        std::thread release;
        {
            BackgroundOpenLibrary background(library, Device);
            release = std::thread([&library] { library.LetOpensFinish(); });
        }
        release.join();
        const auto calls = library.Calls();
        if (result != 0) {
            // Must stop the test on a mismatch, since the next line reads calls[1].
            ASSERT_EQ(library.CallNames(), (Names{"OpenA " + Device + " -> 9", "Close 9"}));
            EXPECT_EQ(calls[1].thread, std::this_thread::get_id());
        } else {
            EXPECT_EQ(library.CallNames(), (Names{"OpenA " + Device + " -> 0"}));
        }
    }
}

}  // namespace
}  // namespace varnolet
