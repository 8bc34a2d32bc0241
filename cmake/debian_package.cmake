# The Debian package, built by CPack from the install rules (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnolet)
set(CPACK_PACKAGE_VENDOR "The Varnolet developers")
set(CPACK_PACKAGE_CONTACT "The Varnolet developers <maintainers@varnolet.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "learn note values by holding a button as long as a note lasts")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://varnolet.org/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_programs.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack puts the summary above this as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Varnolet is a small desktop tool with a Japanese interface for learning how
long note values last. Pick a pitch, set a tempo and hold the button for as
long as the note should last. While it is held the pitch sounds; when it is
let go the tool says which note value, from four bars of whole notes down to a
thirty-second note, the hold lasted at that tempo, and shows the value behind
the verdict: the tempo divided by the seconds held.
.
It plays through an embedded General MIDI synthesizer (FluidSynth) and the
desktop's sound server (PulseAudio, or PipeWire through its PulseAudio
service).]=])

# The shared libraries the program links come from dpkg-shlibdeps. FluidSynth and
# the PulseAudio client library are named here: the program loads them at run time,
# which dpkg-shlibdeps cannot see. The soundfont alternatives are the ones the synthesizer looks for;
# the font is the one the window's layout was drawn with; Qt's translations give Qt's
# own texts (the text boxes' context menus) in Japanese.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libfluidsynth3, libpulse0, fluid-soundfont-gm | timgm6mb-soundfont, fonts-ipafont-gothic | fonts-noto-cjk, qt6-translations-l10n")
# FluidSynth itself pulls the small TimGM6mb, which would satisfy the soundfont above;
# asked for by name, the full FluidR3 set comes too and becomes the default soundfont.
# Qt's Wayland platform shows the window natively on a Wayland desktop (without it,
# only through Xwayland, where there is one).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fluid-soundfont-gm, qt6-wayland")

include(CPack)
