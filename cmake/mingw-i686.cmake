# Cross toolchain for the Windows build: 32-bit mingw-w64 with POSIX threads
# (std::mutex and std::thread work, which GoogleTest needs), statically linked
# so Tallyleaf.dll imports only system DLLs. Programs built here run under
# wine, which CTest uses as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TALLYLEAF_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLYLEAF_WINE})
