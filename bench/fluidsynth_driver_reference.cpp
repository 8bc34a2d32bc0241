// The reference the audio output is measured against: the synthesizer played by one of
// FluidSynth's own audio drivers, as the program played before it had an output of its
// own (the pulseaudio driver, one 64-frame period at 44.1 kHz).
//
// Usage: varnolet_reference_driver [--driver NAME] [--period FRAMES] [schedule options]
// (note_schedule.h). Exit status 1 when the synthesizer or the driver does not start.
#include <fluidsynth.h>

#include <cstdio>
#include <string>

#include "note_schedule.h"

int main(int argc, char** argv) {
    using namespace varnolet::bench;
    std::string driverName = "pulseaudio";
    int period = 64;
    NoteSchedule schedule;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--driver" && i + 1 < argc) {
            driverName = argv[++i];
        } else if (option == "--period" && i + 1 < argc) {
            period = std::atoi(argv[++i]);
        } else if (!ReadScheduleOption(argc, argv, i, schedule)) {
            std::fprintf(stderr, "usage: %s [--driver NAME] [--period FRAMES] [--seconds S] "
                                 "[--notes INTERVAL_MS HOLD_MS] [--key KEY]\n", argv[0]);
            return 2;
        }
    }

    // A synthesizer set up as the program's was: the system's General MIDI soundfont,
    // 44.1 kHz, only the samples in use loaded, the driver reading the synthesizer itself.
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 44100.0);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setstr(settings, "audio.driver", driverName.c_str());
    fluid_settings_setint(settings, "audio.period-size", period);
    fluid_settings_setint(settings, "audio.periods", 2);
    fluid_synth_t* synth = new_fluid_synth(settings);
    char* builtIn = nullptr;
    fluid_settings_dupstr(settings, "synth.default-soundfont", &builtIn);
    int font = FLUID_FAILED;
    for (const char* path : {static_cast<const char*>(builtIn), "/usr/share/sounds/sf2/default-GM.sf2",
                             "/usr/share/sounds/sf2/TimGM6mb.sf2"}) {
        if (path && fluid_is_soundfont(path) && (font = fluid_synth_sfload(synth, path, 1)) != FLUID_FAILED) break;
    }
    fluid_free(builtIn);
    if (font == FLUID_FAILED) {
        std::fprintf(stderr, "no General MIDI soundfont\n");
        return 1;
    }
    fluid_audio_driver_t* driver = new_fluid_audio_driver(settings, synth);
    if (!driver) {
        std::fprintf(stderr, "the %s driver did not start\n", driverName.c_str());
        return 1;
    }
    PlaySchedule(schedule, [synth](int key, bool on) {
        if (on) {
            fluid_synth_noteon(synth, 0, key, 100);  // the press velocity
        } else {
            fluid_synth_noteoff(synth, 0, key);
        }
    });
    delete_fluid_audio_driver(driver);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return 0;
}
