#!/usr/bin/env bash
# Usage: tests/install_test.sh BUILD_DIR VERSION
#        tests/install_test.sh --readme VERSION
# `cmake --install` of BUILD_DIR into a scratch prefix; or, with --readme, README.md's "Install
# on Linux" lines as they stand there, run in a copy of the source (no build folder, no .git)
# with GoogleTest and Google Benchmark out of reach. Either way the program lands in bin/ and
# runs on images, its manual page in share/man/man1/ with this version and its date in
# CHANGELOG.md, and nothing else is installed.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
source "$source/cmake/pe-fields.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
if [[ $1 == --readme ]]; then
    version=$2
    # The indented lines of the section, each a command as a user types it.
    lines=$(sed -n '/^## Install on Linux$/,/^## /{/^    [^ ]/s/^    //p}' "$source/README.md")
    [[ $lines == *"cmake --install "* ]] || { echo "FAIL: README.md's 'Install on Linux' has no cmake --install line: $lines" >&2; exit 1; }
    # The one change: the scratch prefix for the README's /usr/local.
    [[ $lines == *" --prefix /usr/local"* ]] || { echo "FAIL: README.md installs elsewhere than --prefix /usr/local: $lines" >&2; exit 1; }
    typed=$lines
    lines=${lines//" --prefix /usr/local"/" --prefix '$prefix'"}
    mkdir "$work/source"
    tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/source" -xf -
    # Every configure is told that GoogleTest's source is a folder that does not exist and that
    # find_package finds neither GTest nor benchmark, whichever way the build looks for them.
    hide="-DPEBITS_GOOGLETEST_DIR=$work/no-googletest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
    printf '%s\n' 'set -euo pipefail' \
        "cmake() { case \$1 in --build|--install) ;; *) set -- \"\$@\" $hide ;; esac; command cmake \"\$@\"; }" \
        "$lines" >"$work/readme-lines.sh"
    # A fresh login's environment: none of the caller's compiler, CMake or search settings.
    if ! (cd "$work/source" && env -i PATH="$PATH" HOME="$HOME" LANG=C.UTF-8 bash "$work/readme-lines.sh") >"$work/readme.log" 2>&1; then
        cat "$work/readme.log" >&2
        echo "FAIL: README.md's install lines failed without GoogleTest and Google Benchmark (above):" >&2
        echo "$lines" >&2
        exit 1
    fi
    # Nothing of either was configured on the way.
    leftovers=$(cd "$work/source/build" && find . -ipath '*googletest*' -o -ipath '*bench*' | head -3)
    [[ -z $leftovers ]] || { echo "FAIL: the README's build configured $leftovers" >&2; exit 1; }
else
    build=$1 version=$2
    cmake --install "$build" --prefix "$prefix" >/dev/null
fi

installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
[[ $installed == "./bin/pebits ./share/man/man1/pebits.1 " ]] || { echo "FAIL: installed: $installed" >&2; exit 1; }

# The installed program on images of each kind it tells apart (a DOS header, the PE signature,
# a COFF header for the machine and the optional header's magic), a file that is no image, and
# a path it skips.
# MACHINE as pe-fields.sh's pe_machine_*; the other three fields two bytes each as printf escapes.
image() {  # FILE MACHINE OPTIONAL_HEADER_SIZE CHARACTERISTICS MAGIC
    {
        printf 'MZ'; head -c 58 /dev/zero; printf '\x40\0\0\0'    # e_lfanew: the PE header at 0x40
        pe_signature "$2"; head -c 14 /dev/zero; printf "$3$4$5"
        head -c 222 /dev/zero
    } >"$work/$1"
}
image x86.exe "$pe_machine_i386" '\xe0\0' '\x02\x01' '\x0b\x01'
image x64.dll "$pe_machine_amd64" '\xf0\0' '\x22\x20' '\x0b\x02'
image arm64.dll aa64 '\xf0\0' '\x22\x20' '\x0b\x02'  # IMAGE_FILE_MACHINE_ARM64
printf 'notes' >"$work/notes.exe"
printf 'MZ' >"$work/notes.txt"
report=$(cd "$work" && "$prefix/bin/pebits" x86.exe x64.dll arm64.dll notes.exe notes.txt)
[[ $report == $'32ビット\nx86.exe\n\n64ビット\nx64.dll\n\n例外\narm64.dll\nnotes.exe' ]] ||
    { echo "FAIL: the installed pebits printed: $report" >&2; exit 1; }

page=$prefix/share/man/man1/pebits.1
# Its date is that of the changelog's entry for this version.
date=$(sed -n "s/^## \\[$version\\] - \\([0-9-]*\\)\$/\\1/p" "$source/CHANGELOG.md")
[[ -n $date ]] || { echo "FAIL: CHANGELOG.md has no dated entry for $version" >&2; exit 1; }
[[ $(head -1 "$page") == ".TH PEBITS 1 $date \"pebits $version\" "* ]] ||
    { echo "FAIL: the manual page is not of version $version of $date: $(head -1 "$page")" >&2; exit 1; }
if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    [[ -z $warnings ]] || { echo "FAIL: groff warns about the manual page: $warnings" >&2; exit 1; }
fi
echo "installed bin/pebits and share/man/man1/pebits.1 ($version)"
[[ -z ${typed:-} ]] || printf 'by the lines of README.md (in a scratch prefix for /usr/local):\n%s\n' "$typed"
