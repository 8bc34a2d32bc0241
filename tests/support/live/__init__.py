"""The one way the tests and benchmarks start and end what they run live: a runtime
directory and session bus of the run's own (session), X and Wayland displays (display),
audio servers and recorders (audio), the program (program), its widgets over AT-SPI
(atspi), what the recordings say (sound), test soundfonts (fonts) and scenario checks on
unittest (checks). Every process is started through process.start and ended by its id.

From a shell, `python3 tests/support/live --help` runs a command inside such a run.
"""
