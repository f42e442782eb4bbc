# The Windows release, made by `cmake --workflow --preset windows-release`: the target
# windows_release leaves in the build folder
#   zelmor-<version>-windows-x64.zip  the folder zelmor-<version>-windows-x64 with the two
#                                     programs, the read-mes, the license and the licenses
#                                     of what the programs link: run it from anywhere
#   zelmor-<version>-setup.exe        the same files in an installer made by makensis
# scripts/windows-release-check.sh checks both under Wine.

find_program(ZELMOR_MAKENSIS makensis REQUIRED)

set(zelmor_release_name zelmor-${PROJECT_VERSION}-windows-x64)
set(ZELMOR_STAGE ${PROJECT_BINARY_DIR}/${zelmor_release_name})
set(ZELMOR_ZIP ${PROJECT_BINARY_DIR}/${zelmor_release_name}.zip)
set(ZELMOR_SETUP ${PROJECT_BINARY_DIR}/zelmor-${PROJECT_VERSION}-setup.exe)
set(ZELMOR_ICON ${PROJECT_SOURCE_DIR}/data/zelmor.ico)
set(ZELMOR_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)

# The licenses of what is linked into the programs, each as its Debian package states it
# (every holder and license of the sources) and, where that points to a text a Windows
# machine does not have, the text itself. Named as they are in the release's folder
# licenses.
set(zelmor_mingw_doc /usr/share/doc)
set(zelmor_license_sources
  "${ZELMOR_EXIV2_SOURCE}/debian/copyright|exiv2-copyright.txt"
  "${ZELMOR_EXIV2_SOURCE}/COPYING|exiv2-COPYING-GPL-2.0.txt"
  "${ZELMOR_EXPAT_SOURCE}/debian/copyright|expat-copyright.txt"
  "${ZELMOR_EXPAT_SOURCE}/expat/COPYING|expat-COPYING.txt"
  "${zelmor_mingw_doc}/libz-mingw-w64-dev/copyright|zlib-copyright.txt"
  # Built in from its header alone; the BSD terms of its header are in the file itself.
  "${zelmor_mingw_doc}/libxxhash-dev/copyright|xxhash-copyright.txt"
  "${zelmor_mingw_doc}/mingw-w64-x86-64-dev/copyright|mingw-w64-runtime-and-winpthreads-copyright.txt"
  "${zelmor_mingw_doc}/gcc-mingw-w64-base/copyright|gcc-runtime-libstdc++-libgcc-copyright.txt")

# What the release holds, as its folder has it ("licenses/x.txt"), and how each is made.
set(zelmor_release_files zelmor.exe zelmor-run.exe zelmor-dates.exe README-ja.txt README-en.txt LICENSE.txt)
set(zelmor_stage_commands
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZELMOR_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELMOR_STAGE}/licenses
  COMMAND ${CMAKE_STRIP} -o ${ZELMOR_STAGE}/zelmor.exe $<TARGET_FILE:zelmor>
  COMMAND ${CMAKE_STRIP} -o ${ZELMOR_STAGE}/zelmor-run.exe $<TARGET_FILE:zelmor-run>
  # The date reader, which the two start: beside them, where they look for it first.
  COMMAND ${CMAKE_STRIP} -o ${ZELMOR_STAGE}/zelmor-dates.exe $<TARGET_FILE:zelmor-dates>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/release-text/README-ja.txt
    ${PROJECT_BINARY_DIR}/release-text/README-en.txt ${PROJECT_BINARY_DIR}/release-text/LICENSE.txt ${ZELMOR_STAGE})
set(zelmor_release_depends zelmor zelmor-run zelmor-dates)
foreach(entry IN LISTS zelmor_license_sources)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 from)
  list(GET entry 1 name)
  list(APPEND zelmor_release_files licenses/${name})
  list(APPEND zelmor_stage_commands COMMAND ${CMAKE_COMMAND} -E copy ${from} ${ZELMOR_STAGE}/licenses/${name})
  list(APPEND zelmor_release_depends ${from})
endforeach()

# Texts a user reads in Notepad: lines end in CR LF.
foreach(text README-ja.txt README-en.txt)
  configure_file(${PROJECT_SOURCE_DIR}/data/windows/${text}.in ${PROJECT_BINARY_DIR}/release-text/${text}
    @ONLY NEWLINE_STYLE CRLF)
  list(APPEND zelmor_release_depends ${PROJECT_SOURCE_DIR}/data/windows/${text}.in)
endforeach()
file(READ ${PROJECT_SOURCE_DIR}/LICENSE zelmor_license_text)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/release-text/LICENSE.txt CONTENT "${zelmor_license_text}" NEWLINE_STYLE CRLF)

# The installer's lists of files: what it puts in the folder and removes again, one list.
set(ZELMOR_INSTALL_FILES "")
set(ZELMOR_UNINSTALL_FILES "")
set(zelmor_folders "")
set(last_folder "")
foreach(file IN LISTS zelmor_release_files)
  string(REPLACE "/" "\\" windows_name "${file}")
  get_filename_component(folder "${file}" DIRECTORY)
  if(NOT folder STREQUAL last_folder)
    string(APPEND ZELMOR_INSTALL_FILES "  SetOutPath \"$INSTDIR\\${folder}\"\n")
    list(APPEND zelmor_folders ${folder})
    set(last_folder "${folder}")
  endif()
  string(APPEND ZELMOR_INSTALL_FILES "  File \"${ZELMOR_STAGE}/${file}\"\n")
  string(APPEND ZELMOR_UNINSTALL_FILES "  Delete \"$INSTDIR\\${windows_name}\"\n")
endforeach()
list(REMOVE_DUPLICATES zelmor_folders)
foreach(folder IN LISTS zelmor_folders)
  string(APPEND ZELMOR_UNINSTALL_FILES "  RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/data/windows/installer.nsi.in ${PROJECT_BINARY_DIR}/installer.nsi @ONLY)

list(TRANSFORM zelmor_release_files PREPEND ${ZELMOR_STAGE}/ OUTPUT_VARIABLE zelmor_staged)
add_custom_command(OUTPUT ${ZELMOR_ZIP} ${ZELMOR_SETUP}
  ${zelmor_stage_commands}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${ZELMOR_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZELMOR_ZIP} --format=zip ${zelmor_release_name}
  COMMAND ${ZELMOR_MAKENSIS} -V2 -INPUTCHARSET UTF8 ${PROJECT_BINARY_DIR}/installer.nsi
  DEPENDS ${zelmor_release_depends} ${PROJECT_BINARY_DIR}/installer.nsi
    ${PROJECT_BINARY_DIR}/release-text/LICENSE.txt
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "Making ${zelmor_release_name}.zip and zelmor-${PROJECT_VERSION}-setup.exe"
  VERBATIM)
add_custom_target(windows_release ALL DEPENDS ${ZELMOR_ZIP} ${ZELMOR_SETUP})
