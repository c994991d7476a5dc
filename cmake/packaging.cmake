# What the installation and the Debian package hold beside the program and its data
# files: the man page and the changelog compressed as Debian has them, the copyright
# file in Debian's machine-readable form (the licence taken from LICENSE), NOTICE
# with the libraries' licences, and a packaged program without the sections a
# program does not need at run time.
set(VORTANEX_PACKAGED ${CMAKE_BINARY_DIR}/packaged)

# The licence text as the body of a copyright file's License field: every line
# indented by one blank, empty lines as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
string(FIND "${license}" "Redistribution and use" start)
string(SUBSTRING "${license}" ${start} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
set(VORTANEX_LICENSE_TEXT " ${license}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/copyright.in ${VORTANEX_PACKAGED}/copyright @ONLY)

set(compressed)
foreach(pair "doc/vortanex.1|vortanex.1.gz" "cmake/debian/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${VORTANEX_PACKAGED}/${target}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/${source} -DOUT=${VORTANEX_PACKAGED}/${target}
            -P ${CMAKE_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/${source} ${CMAKE_SOURCE_DIR}/cmake/gzip.cmake VERBATIM)
  list(APPEND compressed ${VORTANEX_PACKAGED}/${target})
endforeach()
# Made with the program, so that a build of the program alone can be installed.
add_custom_target(vortanex_packaged_files ALL DEPENDS ${compressed})
add_dependencies(vortanex vortanex_packaged_files)

install(FILES ${VORTANEX_PACKAGED}/vortanex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VORTANEX_PACKAGED}/copyright ${VORTANEX_PACKAGED}/changelog.gz NOTICE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A stripped installation (cpack's, or cmake --install --strip) also loses the
# compiler's notes, as Debian's own packages do.
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note
                            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/vortanex"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "objcopy could not take the notes out of vortanex: ${status}")
    endif()
  endif()
]])
