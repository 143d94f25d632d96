# Usage: cmake -DSOURCE_DIR=... -DVERSION=... -DREADME=FILE [-DSIGNER=NAME] -P readme-windows.cmake
# Writes FILE, the README.txt of pebits VERSION's zip, from SOURCE_DIR's templates
# (docs/README.txt.in), with the section on the signature of NAME when given, else the unsigned
# zip's. package-windows.cmake includes it to write the zip's; release/check-release.sh runs it
# to make what a signed release's README.txt must be.
cmake_policy(VERSION 3.25)

# Writes `readme`, the users' README.txt of the package of `version`, from `source_dir`'s
# templates: its section on signing for `signer`, or the unsigned build's where that is empty.
# With Windows line ends for Notepad (the template starts with UTF-8's byte order mark, by which
# an old Notepad knows it from the ANSI code page).
function(pebits_windows_readme readme source_dir version signer)
    if(signer STREQUAL "")
        file(READ ${source_dir}/docs/README-unsigned.txt SIGNATURE_SECTION)
    else()
        set(SIGNER "${signer}")
        file(READ ${source_dir}/docs/README-signed.txt.in SIGNATURE_SECTION)
        string(CONFIGURE "${SIGNATURE_SECTION}" SIGNATURE_SECTION @ONLY)
    endif()
    # configure_file gives the template's lines CRLF, not what it puts in.
    string(REGEX REPLACE "\n$" "" SIGNATURE_SECTION "${SIGNATURE_SECTION}")
    string(REPLACE "\n" "\r\n" SIGNATURE_SECTION "${SIGNATURE_SECTION}")
    set(VERSION ${version})
    file(STRINGS ${source_dir}/LICENSE COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
    configure_file(${source_dir}/docs/README.txt.in ${readme} @ONLY NEWLINE_STYLE CRLF)
endfunction()

if(DEFINED README)
    foreach(variable SOURCE_DIR VERSION)
        if(NOT DEFINED ${variable})
            message(FATAL_ERROR "readme-windows.cmake: ${variable} is not set")
        endif()
    endforeach()
    pebits_windows_readme(${README} ${SOURCE_DIR} ${VERSION} "${SIGNER}")
endif()
