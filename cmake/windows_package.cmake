# The Windows zip and the per-user installer, both built by CPack from the install
# rules below (the windows workflow preset; scripts/windows.sh copies them to dist/):
#   varnolet-<version>-windows-x86_64.zip        varnolet.exe, the readme and the licence
#                                                files in a folder of that name
#   varnolet-<version>-windows-x86_64-setup.exe  the same files, installed per user
# CPack's own NSIS script installs for all users as administrator with a 32-bit stub;
# cmake/windows/NSIS.template.in, which CPack fills in instead, installs per user with
# the 64-bit one that wine64 alone can run.
install(TARGETS varnolet RUNTIME DESTINATION .)

# The readme (scripts/windows/README.txt) and the licences of everything linked into
# the exe (scripts/windows/notices.sh, from the Qt it is built with).
find_package(Qt6 REQUIRED COMPONENTS Core)
set(texts_dir ${CMAKE_BINARY_DIR}/windows_texts)
set(texts ${texts_dir}/README.txt ${texts_dir}/LICENSE.txt ${texts_dir}/THIRD-PARTY-NOTICES.txt)
add_custom_command(OUTPUT ${texts}
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows/notices.sh ${QT6_INSTALL_PREFIX} ${texts_dir}/lf
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/scripts/windows/README.txt ${texts_dir}/lf/
  COMMAND ${CMAKE_COMMAND} -D FROM=${texts_dir}/lf -D TO=${texts_dir} -P ${CMAKE_CURRENT_LIST_DIR}/windows_line_ends.cmake
  DEPENDS
    ${PROJECT_SOURCE_DIR}/scripts/windows/notices.sh
    ${PROJECT_SOURCE_DIR}/scripts/windows/build-qt.sh
    ${PROJECT_SOURCE_DIR}/scripts/windows/README.txt
    ${PROJECT_SOURCE_DIR}/data/copyright
    ${CMAKE_CURRENT_LIST_DIR}/windows_line_ends.cmake
  VERBATIM)
add_custom_target(varnolet_windows_texts ALL DEPENDS ${texts})
install(FILES ${texts} DESTINATION .)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME varnolet)
set(CPACK_PACKAGE_VENDOR "${VARNOLET_PUBLISHER}")
set(CPACK_PACKAGE_FILE_NAME varnolet-${PROJECT_VERSION}-windows-x86_64)
# The installer's name ends in -setup (cmake/windows_package_names.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/windows_package_names.cmake)
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)
set(CPACK_VARNOLET_COPYRIGHT "${VARNOLET_COPYRIGHT}")
set(CPACK_VARNOLET_ICON ${VARNOLET_ICON_ICO})
# Warnings are errors; the script is UTF-8 (the Start-menu name is Japanese). CPack
# puts a dash before each argument that lacks one: the charset goes with its option.
set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS -V2 -WX "-INPUTCHARSET UTF8")
include(CPack)
