# Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake (or the win32 preset)
# Cross-builds the x86 pebits.exe with Debian's -posix MinGW-w64; ctest runs it under Wine.
set(PEBITS_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
