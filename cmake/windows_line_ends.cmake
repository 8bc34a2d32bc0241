# cmake -D FROM=<dir> -D TO=<dir> -P windows_line_ends.cmake: each file of FROM written
# into TO with Windows line ends. Notepad on older Windows shows LF-only text as one line.
file(GLOB files LIST_DIRECTORIES false ${FROM}/*)
foreach(file IN LISTS files)
  file(READ ${file} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  cmake_path(GET file FILENAME name)
  file(WRITE ${TO}/${name} "${text}")
endforeach()
