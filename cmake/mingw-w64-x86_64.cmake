# Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake (or the win64 preset)
# Cross-builds the x64 pebits.exe with Debian's -posix MinGW-w64; ctest runs it under Wine.
set(PEBITS_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
