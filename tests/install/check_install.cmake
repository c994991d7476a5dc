# Installs the build into a fresh prefix and checks that every installed piece is in
# its usual place: cmake -DBUILD=dir -DPREFIX=dir -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}" RESULT_VARIABLE status
                OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(path bin/vortanex share/man/man1/vortanex.1.gz share/applications/vortanex.desktop
             share/icons/hicolor/scalable/apps/vortanex.svg share/doc/vortanex/examples/dados.txt
             share/doc/vortanex/copyright share/doc/vortanex/changelog.gz share/doc/vortanex/NOTICE)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/vortanex" --version OUTPUT_VARIABLE version RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT version MATCHES "^vortanex [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "the installed program does not run: ${status} ${version}")
endif()
file(READ "${PREFIX}/share/applications/vortanex.desktop" desktop)
if(NOT desktop MATCHES "\nExec=vortanex --from-menu -- %f\n" OR NOT desktop MATCHES "\nIcon=vortanex\n")
  message(FATAL_ERROR "the desktop entry does not start the program with its icon")
endif()
file(REMOVE_RECURSE "${PREFIX}")
