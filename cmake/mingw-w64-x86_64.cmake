# Cross-building for 64-bit Windows with Debian's MinGW-w64 (POSIX threads flavour).
# Libraries built for Windows are looked up in VORTANEX_WINDOWS_PREFIX and the
# MinGW sysroot only, never in the build machine's folders; test programs run
# under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(VORTANEX_WINDOWS_PREFIX "" CACHE PATH "Where the Windows builds of zlib, libpng, SDL2 and GoogleTest are")
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${VORTANEX_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian installs wine64 in Wine's library folder, not on PATH.
find_program(VORTANEX_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VORTANEX_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORTANEX_WINE64})
endif()
