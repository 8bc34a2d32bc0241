# The program's icon as PNG files, rendered from its SVG when it is built, once for
# every consumer: the window (Qt reads a PNG by itself, while an SVG icon loads Qt's
# svg icon engine and libQt6Svg at start-up, about 3 ms and 1 MiB; Windows' Qt has no
# SVG at all), the desktop's icon theme and, on Windows, the .ico that the exe and its
# installer carry. Each consumer picks its sizes with varnolet_icon_pngs(); the target
# varnolet_icon makes them.
find_program(VARNOLET_RSVG_CONVERT rsvg-convert REQUIRED)
set(VARNOLET_ICON_SVG ${PROJECT_SOURCE_DIR}/src/desktop/resources/varnolet.svg)
set(VARNOLET_ICON_DIR ${CMAKE_BINARY_DIR}/icon)

# Every size any consumer asks for:
#   the Linux window's _NET_WM_ICON  16 24 32 48 64 128 (up to a large task switcher's)
#   the Windows window and the .ico  16 24 32 48 256    (title bar, Explorer, Alt+Tab)
#   the hicolor theme's fixed sizes  16 32 48 64 128 256
set(VARNOLET_ICON_SIZES 16 24 32 48 64 128 256)

set(rendered)
foreach(size IN LISTS VARNOLET_ICON_SIZES)
  set(png ${VARNOLET_ICON_DIR}/varnolet-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VARNOLET_ICON_DIR}
    COMMAND ${VARNOLET_RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio
      --output ${png} ${VARNOLET_ICON_SVG}
    DEPENDS ${VARNOLET_ICON_SVG}
    VERBATIM)
  list(APPEND rendered ${png})
endforeach()

# varnolet_icon_pngs(<out_var> <size>...): the rendered PNG of each size, in order.
function(varnolet_icon_pngs out_var)
  set(pngs)
  foreach(size IN LISTS ARGN)
    if(NOT size IN_LIST VARNOLET_ICON_SIZES)
      message(FATAL_ERROR "the icon is not rendered at ${size} pixels: add the size to VARNOLET_ICON_SIZES in ${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    endif()
    list(APPEND pngs ${VARNOLET_ICON_DIR}/varnolet-${size}.png)
  endforeach()
  set(${out_var} ${pngs} PARENT_SCOPE)
endfunction()

if(WIN32)
  # The exe's icon and its installer's, packed from the PNGs Windows shows.
  find_program(VARNOLET_IMAGEMAGICK_CONVERT convert REQUIRED)
  set(VARNOLET_ICON_ICO ${VARNOLET_ICON_DIR}/varnolet.ico)
  varnolet_icon_pngs(ico_pngs 16 24 32 48 256)
  add_custom_command(OUTPUT ${VARNOLET_ICON_ICO}
    COMMAND ${VARNOLET_IMAGEMAGICK_CONVERT} ${ico_pngs} ${VARNOLET_ICON_ICO}
    DEPENDS ${ico_pngs}
    VERBATIM)
  list(APPEND rendered ${VARNOLET_ICON_ICO})
endif()

add_custom_target(varnolet_icon DEPENDS ${rendered})
