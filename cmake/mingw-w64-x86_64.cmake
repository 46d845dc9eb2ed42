# The Windows build as 64-bit programs (g++-mingw-w64-x86-64): the program for
# 64-bit Windows, with its own installer and ZIP (win64), and its tests, which
# run under Wine's 64-bit half on every machine.
#
#   cmake -S . -B build-windows-x64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(DUNVELO_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
