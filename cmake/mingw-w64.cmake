# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64) and a static exe
# that needs no DLL beside it. The built exe runs under Wine (wine64) for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
# The posix thread model: its libstdc++ has the whole of the C++ thread library.
find_program(CMAKE_CXX_COMPILER NAMES ${mingw_triple}-g++-posix ${mingw_triple}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${mingw_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthread go into the exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run the exe under Wine with a prefix of their own inside the build folder, so that they
# neither use nor change the user's ~/.wine. Debian's wine64 puts its loader under /usr/lib/wine.
find_program(LAGOON_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CACHE)
if(LAGOON_WINE)
  # Cached, so that a test driver can read it from the build's cache; mscoree and mshtml are
  # left out so that a new prefix does not offer to download Mono and Gecko.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
      "${LAGOON_WINE}" CACHE STRING "Runs the Windows exe on this machine")
endif()
