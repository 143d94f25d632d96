# Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/zig-aarch64-windows.cmake (or the win-arm64 preset)
# Cross-builds the Arm64 pebits.exe with Zig's clang, lld, MinGW-w64 CRT and libc++ for
# aarch64-windows-gnu (Debian has no MinGW-w64 for Arm64), installed by release/zig.sh install.
# The resources go through `zig rc`, which writes ARM64 .res files that Zig's linker takes;
# Debian 13's windres knows no ARM64 target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig/zig-cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig/zig-c++)
set(CMAKE_RC_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig/zig-rc)
set(CMAKE_AR ${CMAKE_CURRENT_LIST_DIR}/zig/zig-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${CMAKE_CURRENT_LIST_DIR}/zig/zig-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${CMAKE_CURRENT_LIST_DIR}/zig/zig-strip CACHE FILEPATH "")
# The import tables' check (tests/imports_test.sh): LLVM's objdump reads ARM64 images, binutils'
# does not (Debian: llvm).
find_program(CMAKE_OBJDUMP NAMES llvm-objdump llvm-objdump-19)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The one Zig of release/zig-requirements.txt: another would build other bytes.
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/zig/zig.sh check ERROR_VARIABLE zig_refused RESULT_VARIABLE zig_status)
if(NOT zig_status EQUAL 0)
    string(STRIP "${zig_refused}" zig_refused)
    message(FATAL_ERROR "${zig_refused}")
endif()
# Zig's linker takes other options than MinGW-w64's ld (CMakeLists.txt).
set(PEBITS_ZIG ON)
