# Usage: cmake -DSOURCE_DIR=... -DVERSION=... -DTHIS_PRESET=win64|win32|win-arm64 -DTHIS_EXE=...
#        -DTHIS_STRIP=... [-DPACKAGE_DIR=...] -P package-windows.cmake
# (the `package` target of a Windows build runs it). Builds the other Windows presets' pebits.exe
# as well and makes PACKAGE_DIR/pebits-<version>-windows.zip (PACKAGE_DIR: build/package):
# pebits-x64.exe, pebits-x86.exe, pebits-arm64.exe (all stripped), README.txt
# (readme-windows.cmake), LICENSE.txt and SHA256SUMS, in a folder of the same name. An exe that
# is not a GUI program for its machine with DYNAMIC_BASE and NX_COMPAT (cmake/pe-fields.sh's
# pe_check_exe) stops it with one line, leaving no package. Beside it, pebits-<version>-buildinfo.txt records
# what built it (release/buildinfo.sh). The names are release/names.txt's, which the release
# scripts read too.
#
# With a signing key in the environment (sign-windows.cmake) the three exes are signed before
# SHA256SUMS and the zip are made, and each one's detached signature is written beside the zip:
# pebits-<version>-windows-x64.exe.p7s, -x86.exe.p7s and -arm64.exe.p7s. release/check-release.sh shows that a
# signed exe is the reproducible build plus that signature.
#
# The zip is reproducible: the same commit gives the same bytes in any folder, at any time, under
# any umask. The exes carry no time and no build folder (see CMakeLists.txt); every entry of the
# zip carries the time SOURCE_DATE_EPOCH (when set; otherwise the commit's time) and fixed
# permissions, in a fixed order, without the extra fields that hold access times and owners.
cmake_policy(VERSION 3.25)

# The names of the release's files for `version` (release/names.txt): the zip's without ".zip"
# (also its folder's and the start of its signatures' names) and the build record's.
function(pebits_release_names version package_out buildinfo_out)
    file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../release/names.txt names REGEX "^(package|buildinfo) ")
    foreach(line IN LISTS names)
        string(REGEX REPLACE "^([a-z]+) (.*)$" "\\1;\\2" line "${line}")
        list(GET line 0 key)
        list(GET line 1 template)
        string(REPLACE "@VERSION@" "${version}" ${key} "${template}")
    endforeach()
    set(${package_out} ${package} PARENT_SCOPE)
    set(${buildinfo_out} ${buildinfo} PARENT_SCOPE)
endfunction()

foreach(variable SOURCE_DIR VERSION THIS_PRESET THIS_EXE THIS_STRIP)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "package-windows.cmake: ${variable} is not set")
    endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/sign-windows.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/readme-windows.cmake)
if(NOT DEFINED PACKAGE_DIR)
    set(PACKAGE_DIR ${SOURCE_DIR}/build/package)
endif()
find_program(ZIP zip)
find_program(TOUCH touch)
if(NOT ZIP OR NOT TOUCH)
    message(FATAL_ERROR "package-windows.cmake: needs zip and touch (Debian: zip, coreutils)")
endif()

# The last package goes first, so that a build that fails leaves none. A key that is set but
# cannot be used stops the build here.
pebits_release_names(${VERSION} name buildinfo)
set(stage ${PACKAGE_DIR}/${name})
set(package_cleanup ${stage} ${stage}-x64.exe.p7s ${stage}-x86.exe.p7s ${stage}-arm64.exe.p7s ${PACKAGE_DIR}/${buildinfo})
file(REMOVE_RECURSE ${stage}.zip ${package_cleanup})
pebits_signing_arguments(timestamp_arguments sign_form)

# Each preset, the name of its exe in the zip, and its machine as pe-fields.sh names it.
set(presets win64:x64:8664 win32:x86:014c win-arm64:arm64:aa64)
set(exe_${THIS_PRESET} ${THIS_EXE})
set(strip_${THIS_PRESET} ${THIS_STRIP})
foreach(preset win64 win32 win-arm64)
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
    file(STRINGS ${SOURCE_DIR}/build/${preset}/CMakeCache.txt strip_${preset} REGEX "^CMAKE_STRIP:FILEPATH=")
    string(REGEX REPLACE "^[^=]*=" "" strip_${preset} "${strip_${preset}}")
endforeach()

# The time of every file in the zip.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_result ERROR_QUIET)
    if(NOT git_result EQUAL 0)
        message(FATAL_ERROR "package-windows.cmake: not a git checkout; set SOURCE_DATE_EPOCH to the release's time")
    endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$" OR epoch LESS 315532800)
    message(FATAL_ERROR "package-windows.cmake: SOURCE_DATE_EPOCH '${epoch}' is not a time from 1980 on (a zip holds none before)")
endif()

file(MAKE_DIRECTORY ${stage})
# Stripped: no debug sections or symbols in the download (the build folders keep them). strip
# writes the PE time stamp anew, from SOURCE_DATE_EPOCH if set: 0, as the linker wrote it.
foreach(preset_arch IN LISTS presets)
    string(REPLACE ":" ";" preset_arch ${preset_arch})
    list(GET preset_arch 0 preset)
    list(GET preset_arch 1 arch)
    list(GET preset_arch 2 machine)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
                            ${strip_${preset}} --strip-all -o ${stage}/pebits-${arch}.exe ${exe_${preset}}
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND bash -c "source \"$0\" && pe_check_exe \"$1\" $2" ${CMAKE_CURRENT_LIST_DIR}/pe-fields.sh
                            ${stage}/pebits-${arch}.exe ${machine}
                    OUTPUT_VARIABLE wrong OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE pe_status)
    if(NOT pe_status EQUAL 0)
        file(REMOVE_RECURSE ${package_cleanup})
        message(FATAL_ERROR "pebits package: pebits-${arch}.exe (${exe_${preset}}) is no exe of the download: ${wrong}")
    endif()
endforeach()
set(signer "")
if(sign_form)
    foreach(arch x64 x86 arm64)
        pebits_sign(${stage}/pebits-${arch}.exe "${sign_form}" "${timestamp_arguments}" ${stage}-${arch}.exe.p7s)
    endforeach()
    pebits_signer_name(${stage}/pebits-x64.exe signer)
    message(STATUS "Signed the three exes with ${sign_form}: ${signer}")
endif()
pebits_windows_readme(${stage}/README.txt ${SOURCE_DIR} ${VERSION} "${signer}")
# The licence, which must go with every copy, as Notepad reads it.
configure_file(${SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

# The format of sha256sum, so that `sha256sum -c SHA256SUMS` checks the download.
set(files pebits-x64.exe pebits-x86.exe pebits-arm64.exe README.txt LICENSE.txt)
set(sums "")
foreach(file ${files})
    file(SHA256 ${stage}/${file} hash)
    string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE ${stage}/SHA256SUMS "${sums}")
list(APPEND files SHA256SUMS)

set(entries "")
foreach(file ${files})
    list(APPEND entries ${name}/${file})
    file(CHMOD ${stage}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    execute_process(COMMAND ${TOUCH} -d @${epoch} ${stage}/${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# -X: no extra fields (access times, owners); -D: no folder entries; the entries in the order
# listed; a zip's times are local times, so UTC.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -q -X -D ${name}.zip ${entries}
                WORKING_DIRECTORY ${PACKAGE_DIR} COMMAND_ERROR_IS_FATAL ANY)
# The record: the packages of what the two builds used, and of the tools that made the zip.
get_filename_component(build_${THIS_PRESET} ${THIS_EXE} DIRECTORY)
if(NOT DEFINED build_win64)
    set(build_win64 ${SOURCE_DIR}/build/win64)
endif()
if(NOT DEFINED build_win32)
    set(build_win32 ${SOURCE_DIR}/build/win32)
endif()
if(NOT DEFINED build_win-arm64)
    set(build_win-arm64 ${SOURCE_DIR}/build/win-arm64)
endif()
execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../release/buildinfo.sh write ${VERSION} ${PACKAGE_DIR}/${buildinfo}
                        ${build_win64} ${build_win32} ${build_win-arm64} -- ${CMAKE_COMMAND} ${ZIP} osslsigncode
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Made ${stage}.zip and ${buildinfo}")
