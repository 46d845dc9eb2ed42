# The same Windows build as 64-bit programs (g++-mingw-w64-x86-64). The program
# ships as 32 bits; this one exists for machines that cannot run 32-bit code
# (some virtual machines), where Wine runs only 64-bit Windows programs, so the
# Windows tests still run there (see scripts/run-windows-tests.sh).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(DUNVELO_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
