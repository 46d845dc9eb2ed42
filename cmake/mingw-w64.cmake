# What the MinGW-w64 toolchain files share: the cross compiler named by
# DUNVELO_MINGW_TRIPLET (set by the file that includes this one), headers and
# libraries from its sysroot only, and a program that carries its own C and C++
# runtimes, so the executable imports nothing but Windows' own DLLs.
#
# The compilers are the "posix" flavour: its C++ library has std::thread and
# std::mutex (through winpthreads, linked in statically like the rest).

set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${DUNVELO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DUNVELO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DUNVELO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DUNVELO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# zlib (libz-mingw-w64-dev) comes as a static library and as an import library
# for zlib1.dll; the program takes the static one, like its runtimes.
set(ZLIB_USE_STATIC_LIBS ON)
