# The Windows program, included from src/window: the window's Windows sources, the
# icon rendered from the program's SVG, the version resource and one static exe.

target_sources(varnolet_window PRIVATE appearance_windows.cpp early_font_set_up_windows.cpp task_bar_entry_windows.cpp)

# The icon: PNGs at the sizes Windows shows (title bar, Explorer, Alt+Tab), packed
# into an .ico for the exe and kept as PNGs for Qt.
include(${PROJECT_SOURCE_DIR}/cmake/icon_pngs.cmake)
find_program(VARNOLET_IMAGEMAGICK_CONVERT convert REQUIRED)
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icon)
varnolet_icon_pngs(icon_pngs ${icon_dir} 16 24 32 48 256)
set(icon_ico ${icon_dir}/varnolet.ico)
add_custom_command(OUTPUT ${icon_ico}
  COMMAND ${VARNOLET_IMAGEMAGICK_CONVERT} ${icon_pngs} ${icon_ico}
  DEPENDS ${icon_pngs}
  VERBATIM)
qt_add_resources(varnolet_window icons
  PREFIX /varnolet
  BASE ${icon_dir}
  FILES ${icon_pngs}
)

set(VARNOLET_ICON_FILE ${icon_ico})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/resources/varnolet.rc.in ${CMAKE_CURRENT_BINARY_DIR}/varnolet.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/varnolet.rc PROPERTIES OBJECT_DEPENDS ${icon_ico})

# A GUI-subsystem exe (no console window), with Qt, the C++ runtime and winpthreads
# linked in and the symbols stripped: one file to hand out.
add_executable(varnolet WIN32 ${PROJECT_SOURCE_DIR}/src/main.cpp ${CMAKE_CURRENT_BINARY_DIR}/varnolet.rc)
target_link_libraries(varnolet PRIVATE varnolet_window varnolet_system_midi varnolet_system_ticks)
target_link_options(varnolet PRIVATE -static $<$<CONFIG:Release>:-s>)
