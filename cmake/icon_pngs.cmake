# The program's icon as PNG files of the given sizes, rendered from its SVG when it is
# built. Qt reads a PNG by itself, while an SVG icon loads Qt's svg icon engine and
# libQt6Svg at start-up (about 3 ms and 1 MiB); Windows' Qt has no SVG at all.
find_program(VARNOLET_RSVG_CONVERT rsvg-convert REQUIRED)

# varnolet_icon_pngs(<out_var> <dir> <size>...): <dir>/varnolet-<size>.png for each size.
function(varnolet_icon_pngs out_var dir)
  set(svg ${PROJECT_SOURCE_DIR}/src/window/resources/varnolet.svg)
  set(pngs)
  foreach(size IN LISTS ARGN)
    set(png ${dir}/varnolet-${size}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${VARNOLET_RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio
        --output ${png} ${svg}
      DEPENDS ${svg}
      VERBATIM)
    list(APPEND pngs ${png})
  endforeach()
  set(${out_var} ${pngs} PARENT_SCOPE)
endfunction()
