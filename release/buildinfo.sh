#!/usr/bin/env bash
# Usage: release/buildinfo.sh write VERSION FILE BUILD_DIR... [-- TOOL...]   (the package step runs it)
#        release/buildinfo.sh compare FILE
# write: records in FILE what built pebits VERSION's download here, one "NAME: VERSION" a line:
# the Debian release, then, as dpkg names them, each package that owns a file that went into
# the exes, found from the build itself: in each BUILD_DIR (a Windows preset's build folder) the
# files that its linker loaded (pebits.map: the CRT, libgcc, libstdc++, the import libraries),
# the headers that its compiler read (the depfiles of the objects linked), and the programs of
# the build (the compiler with its cc1plus, as, ld and collect2, windres, strip), and each TOOL
# (the programs of the package step: cmake, zip, osslsigncode). A Zig build (win-arm64), whose
# whole toolchain is one PyPI wheel, is its line "ziglang: VERSION sha256=HASH" (release/zig.sh
# record), after the Debian packages. compare: prints a line for each
# package of FILE whose version here is another (or "none", not installed; ziglang's here is
# this checkout's build/zig-venv) and exits 1 if there is one; exits 2 when FILE is no such record.
set -euo pipefail
source "$(dirname "$0")/usage.sh"

# The files of one build folder that made its pebits.exe, one a line.
build_files() {
    local build=$1 cache target file compiler program
    cache=$build/CMakeCache.txt
    [[ -f $build/pebits.map && -f $cache ]] || { echo "buildinfo: no pebits.map or CMakeCache.txt in $build" >&2; return 1; }
    # What the linker loaded; the build's own archives stand for their objects' depfiles.
    local targets=(pebits)
    while read -r file; do
        case $file in
            /*) echo "$file" ;;
            CMakeFiles/*.dir/objects.a) target=${file#CMakeFiles/} && targets+=("${target%.dir/objects.a}") ;;
            lib*.a) target=${file#lib} && targets+=("${target%.a}") ;;
        esac
    done < <(sed -n 's/^LOAD \([^ ]*\)$/\1/p' "$build/pebits.map")
    # The headers: make's rules, an escaped space kept inside its path.
    for target in "${targets[@]}"; do
        [[ ! -d $build/CMakeFiles/$target.dir ]] ||
            find "$build/CMakeFiles/$target.dir" -name '*.d' -exec cat {} + |
            sed -e 's/\\ /\x01/g' -e 's/\\$//' | tr ' ' '\n' | sed -n 's/\x01/ /g; /^\//p'
    done
    # The programs.
    sed -n 's/^CMAKE_STRIP:[A-Z]*=//p' "$cache"
    sed -n 's/^set(CMAKE_RC_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeRCCompiler.cmake
    compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake)
    [[ -n $compiler ]] || { echo "buildinfo: no C++ compiler in $build/CMakeFiles" >&2; return 1; }
    echo "$compiler"
    for program in cc1plus as ld collect2; do
        file=$("$compiler" -print-prog-name="$program")
        [[ $file != */* ]] || echo "$file"
    done
}

# NAME VERSION lines of the packages that own FILEs (read from stdin), sorted.
owners() {
    local file real found=() missing
    while IFS= read -r file; do
        [[ -e $file ]] || continue
        real=$(realpath "$file")
        # The project's own files are the source's, not a package's.
        [[ $real != "$source"/* && " ${build_roots[*]} " != *" ${real%/*}"* ]] || continue
        found+=("$real")
    done
    ((${#found[@]})) || return 0
    # dpkg knows a file of a merged /usr by the path its package ships it at.
    {
        dpkg-query -S "${found[@]}" 2>"$work/missing" || true
        missing=$(sed -n 's/^dpkg-query: no path found matching pattern //p' "$work/missing")
        for file in $missing; do
            dpkg-query -S "${file#/usr}" 2>/dev/null || echo "buildinfo: $file is no package's" >&2
        done
    } | sed 's/: \/.*//' | tr ',' '\n' | sed 's/^ *//' | sort -u | while read -r package; do
        echo "$package $(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || echo none)"
    done
}

source=$(cd "$(dirname "$0")/.." && pwd)
case ${1:-}:$# in
    write:*)
        (($# >= 4)) || usage
        version=$2 record=$3
        shift 3
        work=$(mktemp -d)
        trap 'rm -rf "$work"' EXIT
        builds=()
        build_roots=()
        zig_builds=0
        while (($#)) && [[ $1 != -- ]]; do
            if grep -qs '^set(CMAKE_CXX_COMPILER ".*/cmake/zig/zig-c++")$' "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
                zig_builds=1
            else
                builds+=("$1") && build_roots+=("$(realpath "$1")")
            fi
            shift
        done
        (($# == 0)) || shift
        {
            for build in "${builds[@]}"; do build_files "$build"; done
            for tool in "$@"; do command -v "$tool" || true; done
        } >"$work/files"
        sort -u "$work/files" | owners >"$work/packages"
        [[ -s $work/packages ]] || { echo "buildinfo: no package owns a file of the build" >&2; exit 1; }
        {
            echo "# pebits $version: what built it, as dpkg names it"
            echo "Debian: $(cat /etc/debian_version 2>/dev/null || echo none)"
            sed 's/ /: /' "$work/packages"
            ((zig_builds == 0)) || "$source/release/zig.sh" record
        } >"$record"
        ;;
    compare:2)
        record=$2
        [[ -f $record && $(head -1 "$record") == "# pebits "* ]] ||
            { echo "buildinfo: $record is no record of a pebits build" >&2; exit 2; }
        differs=0
        while IFS= read -r line; do
            name=${line%%: *} built=${line#*: }
            if [[ $name == Debian ]]; then
                here=$(cat /etc/debian_version 2>/dev/null || echo none)
            elif [[ $name == ziglang ]]; then
                here=$("$source/release/zig.sh" record 2>/dev/null | sed 's/^ziglang: //' || true)
            else
                here=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null || true)
            fi
            if [[ $built != "${here:-none}" ]]; then
                echo "$name $built, here ${here:-none}"
                differs=1
            fi
        done < <(sed '1d; /^#/d; /^$/d' "$record")
        exit "$differs"
        ;;
    *) usage ;;
esac
