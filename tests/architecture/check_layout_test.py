#!/usr/bin/env python3
"""The layout check itself: a tree drawn right passes, and each kind of fault planted in it is named."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layout  # noqa: E402

GOOD = {
    "audio/audio_output.h": "#pragma once\n",
    "audio/pulse/pulse_output.h": '#include "audio/audio_output.h"\n',
    "audio/pulse/pulse_audio_output.h": '#include <pulse/pulseaudio.h>\n#include "audio/audio_output.h"\n',
    "audio/pulse/pulse_output.cpp": '#include "audio/pulse/pulse_output.h"\n#include "audio/pulse/pulse_audio_output.h"\n',
    "synth/outputs.cpp": '#include "audio/pulse/pulse_output.h"\n#include <fluidsynth.h>\n',
    "window/form1.h": "#include <QWidget>\n",
    "desktop/boxes.cpp": '#include "window/form1.h"\n',
    "judgement/judge.cpp": "#include <cmath>\n",
}


class CheckLayoutTest(unittest.TestCase):
    def faults(self, changes):
        with tempfile.TemporaryDirectory() as folder:
            src = pathlib.Path(folder)
            for name, text in {**GOOD, **changes}.items():
                (src / name).parent.mkdir(parents=True, exist_ok=True)
                (src / name).write_text(text, encoding="utf-8")
            return check_layout.check(src)

    def test_a_tree_drawn_right_passes(self):
        self.assertEqual(self.faults({}), [])

    def test_each_planted_fault_is_named(self):
        rows = [
            ("an arrow pointing outward", {"judgement/judge.cpp": '#include "window/form1.h"\n'},
             "judgement may not include window/form1.h"),
            ("a backend's type reaching another room through a header",
             {"synth/outputs.cpp": '#include "audio/pulse/pulse_audio_output.h"\n'},
             "libpulse header <pulse/pulseaudio.h> outside audio/pulse through audio/pulse/pulse_audio_output.h"),
            ("Qt in a plain room", {"judgement/judge.cpp": "#include <QString>\n"}, "Qt header <QString>"),
            ("FluidSynth outside the synthesizer", {"audio/audio_output.h": "#include <fluidsynth.h>\n"},
             "FluidSynth header <fluidsynth.h>"),
            ("libpipewire outside its room", {"audio/pulse/pulse_output.cpp": "#include <pipewire/pipewire.h>\n"},
             "libpipewire header <pipewire/pipewire.h>"),
            ("the preprocessor picking a platform", {"judgement/judge.cpp": "#ifdef _WIN32\n#endif\n"},
             "platform chosen by the preprocessor"),
            ("a room the table does not know", {"extras/thing.cpp": "\n"}, "src/extras/ is a room with no entry"),
        ]
        for name, changes, expected in rows:
            with self.subTest(name):
                faults = self.faults(changes)
                self.assertTrue(any(expected in fault for fault in faults), faults)


if __name__ == "__main__":
    unittest.main()
