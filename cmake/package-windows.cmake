# Usage: cmake -DSOURCE_DIR=... -DVERSION=... -DTHIS_PRESET=win64|win32 -DTHIS_EXE=... -P package-windows.cmake
# (the `package` target of a Windows build runs it). Builds the other Windows preset's pebits.exe
# as well and makes build/package/pebits-<version>-windows.zip: pebits-x64.exe, pebits-x86.exe,
# README.md and SHA256SUMS, in a folder of the same name.
foreach(variable SOURCE_DIR VERSION THIS_PRESET THIS_EXE)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "package-windows.cmake: ${variable} is not set")
    endif()
endforeach()

set(exe_win64 "")
set(exe_win32 "")
set(exe_${THIS_PRESET} ${THIS_EXE})
foreach(preset win64 win32)
    if(preset STREQUAL THIS_PRESET)
        continue()
    endif()
    if(NOT EXISTS ${SOURCE_DIR}/build/${preset}/CMakeCache.txt)
        execute_process(COMMAND ${CMAKE_COMMAND} --preset ${preset} WORKING_DIRECTORY ${SOURCE_DIR}
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${SOURCE_DIR}/build/${preset} --target pebits -j 2
                    COMMAND_ERROR_IS_FATAL ANY)
    set(exe_${preset} ${SOURCE_DIR}/build/${preset}/pebits.exe)
endforeach()

set(name pebits-${VERSION}-windows)
set(stage ${SOURCE_DIR}/build/package/${name})
file(REMOVE_RECURSE ${stage} ${stage}.zip)
file(MAKE_DIRECTORY ${stage})
file(COPY_FILE ${exe_win64} ${stage}/pebits-x64.exe)
file(COPY_FILE ${exe_win32} ${stage}/pebits-x86.exe)
file(COPY_FILE ${SOURCE_DIR}/README.md ${stage}/README.md)

# The format of sha256sum, so that `sha256sum -c SHA256SUMS` checks the download.
set(sums "")
foreach(file pebits-x64.exe pebits-x86.exe README.md)
    file(SHA256 ${stage}/${file} hash)
    string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE ${stage}/SHA256SUMS "${sums}")

execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${name}.zip --format=zip ${name}
                WORKING_DIRECTORY ${SOURCE_DIR}/build/package COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Made ${stage}.zip")
