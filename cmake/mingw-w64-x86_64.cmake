# Cross toolchain for 64-bit Windows with Debian's mingw-w64 (the posix thread model,
# which std::thread and std::mutex need). Used to build Qt for Windows and, through
# Qt's own qt.toolchain.cmake, Varnolet itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNOLET_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNOLET_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNOLET_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNOLET_MINGW_TRIPLE}-windres)

# Headers and libraries come from the mingw sysroot only; programs (moc, rcc, the
# compilers) from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VARNOLET_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
