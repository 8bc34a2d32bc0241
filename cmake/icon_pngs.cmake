# The program's icon as PNG files, rendered from its SVG when it is built: for the
# window (Qt reads a PNG by itself, while an SVG icon loads Qt's svg icon engine and
# libQt6Svg at start-up, about 3 ms and 1 MiB; Windows' Qt has no SVG at all), for the
# exe's .ico, and for the desktop's icon theme.
find_program(VARNOLET_RSVG_CONVERT rsvg-convert REQUIRED)
set(VARNOLET_ICON_SVG ${PROJECT_SOURCE_DIR}/src/desktop/resources/varnolet.svg)

# varnolet_icon_png(<png> <size>): the icon at size × size pixels, as the file png.
function(varnolet_icon_png png size)
  get_filename_component(dir ${png} DIRECTORY)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${VARNOLET_RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio
      --output ${png} ${VARNOLET_ICON_SVG}
    DEPENDS ${VARNOLET_ICON_SVG}
    VERBATIM)
endfunction()

# varnolet_icon_pngs(<out_var> <dir> <size>...): <dir>/varnolet-<size>.png for each size.
function(varnolet_icon_pngs out_var dir)
  set(pngs)
  foreach(size IN LISTS ARGN)
    set(png ${dir}/varnolet-${size}.png)
    varnolet_icon_png(${png} ${size})
    list(APPEND pngs ${png})
  endforeach()
  set(${out_var} ${pngs} PARENT_SCOPE)
endfunction()
