// The device as the program opens it, playing notes on a schedule, for the figures that
// need the audio output's own counters (they live in the process): at the end it prints
// "counters output=NAME state=STATE underflows=N wakeups=N renders=N frames=N reconnections=N".
//
// Usage: varnolet_output_player [schedule options] (note_schedule.h). Exit status 1 when
// the device does not open (the cause is on standard error, as in the program).
#include <cinttypes>
#include <cstdio>
#include <cstdint>
#include <string>

#include "synth/synthesizer_midi_library.h"
#include "midi/midi_out_port.h"
#include "note_schedule.h"

int main(int argc, char** argv) {
    using namespace varnolet;
    using namespace varnolet::bench;
    NoteSchedule schedule;
    for (int i = 1; i < argc; ++i) {
        if (!ReadScheduleOption(argc, argv, i, schedule)) {
            std::fprintf(stderr, "usage: %s [--seconds S] [--notes INTERVAL_MS HOLD_MS] [--key KEY]\n", argv[0]);
            return 2;
        }
    }
    SynthesizerMidiLibrary library;
    const MidiOutHandle handle = library.OpenA(MidiOutDeviceName);
    if (handle == 0) return 1;
    PlaySchedule(schedule, [&](int key, bool on) {
        const std::uint8_t message[] = {0x90, static_cast<std::uint8_t>(key),
                                        on ? MidiOutPort::PressVelocity : MidiOutPort::ReleaseVelocity};
        library.PutMIDIMessage(handle, message, sizeof message);
    });
    if (const AudioOutput* output = library.Output()) {
        const AudioOutputCounters counters = output->Counters();
        std::printf("counters output=%s state=%s underflows=%" PRIu64 " wakeups=%" PRIu64 " renders=%" PRIu64
                    " frames=%" PRIu64 " reconnections=%" PRIu64 "\n",
                    output->Name(), AudioOutputStateName(output->State()), counters.underflows, counters.wakeups,
                    counters.renders, counters.framesRendered, counters.reconnections);
    }
    library.Close(handle);
    return 0;
}
