#!/usr/bin/env bash
# Usage: valgrind_memcheck.sh PEBITS   Runs PEBITS under valgrind's memcheck over real images (the
# MinGW runtime DLLs, Wine's DLLs when present) and odd files; fails on any memory error, any
# leak, any output on standard error, a non-zero status, or a real image put in the wrong list.
set -euo pipefail
pebits=$(realpath "$1")
source "$(dirname "$0")/../cmake/wine-paths.sh"
source "$(dirname "$0")/../cmake/pe-fields.sh"
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 77; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

shopt -s nullglob
dlls64=(/usr/lib/gcc/x86_64-w64-mingw32/*-posix/*.dll "$wine_x64_dlls"/{k*.dll,notepad.ex[e]})
dlls32=(/usr/lib/gcc/i686-w64-mingw32/*-posix/*.dll "$wine_x86_dlls"/{k*.dll,notepad.ex[e]})
((${#dlls64[@]} + ${#dlls32[@]})) || { echo "no real images found"; exit 77; }

# Odd files: unreadable, no regular file, empty, missing, and names that could act on a terminal.
ln -s /proc/self/mem mem.dll
mkfifo fifo.exe
mkdir folder.exe
ln -s /dev/null null.dll
: >empty.exe
ln -s nowhere dangling.dll
name=$'\e[2J\xc2\x9b\xff\n.exe'
printf 'MZ' >"$name"
big=$(mktemp -p . big-XXXX.dll)
head -c $((3 * 1024 * 1024)) /dev/zero >"$big"
pe_signature "$pe_machine_amd64" >>"$big"

valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
    "$pebits" "${dlls64[@]}" "${dlls32[@]}" mem.dll fifo.exe folder.exe null.dll empty.exe \
    dangling.dll missing.exe "$name" "$big" notes.txt >out.txt 2>err.txt && status=0 || status=$?
cat err.txt
[[ $status == 0 && ! -s err.txt ]] || { echo "memcheck failed: status $status"; exit 1; }

# The report: each real image in its list, the odd files that pass both filters as exceptions.
expected=$(
    printf '32\xe3\x83\x93\xe3\x83\x83\xe3\x83\x88\n'
    for f in "${dlls32[@]}"; do basename "$f"; done
    printf '\n64\xe3\x83\x93\xe3\x83\x83\xe3\x83\x88\n'
    for f in "${dlls64[@]}"; do basename "$f"; done
    basename "$big"
    printf '\n\xe4\xbe\x8b\xe5\xa4\x96\nmem.dll\nempty.exe\n\\x1b[2J\\xc2\\x9b\\xff\\x0a.exe\n'
)
if [[ $(cat out.txt) != "$expected" ]]; then
    diff <(printf '%s\n' "$expected") out.txt || true
    exit 1
fi
echo "memcheck clean over ${#dlls64[@]} 64-bit and ${#dlls32[@]} 32-bit images and the odd files"
