#!/usr/bin/env bash
# Usage: bench/count-opens-wine.sh [EXE]   (default pebits.exe of build/win64, or of $PEBITS_WIN_BUILD_DIR)
# Counts the calls that pebits.exe makes per file under Wine, from Wine's relay trace
# (WINEDEBUG=+relay): every KERNEL32 call per readable file, and the CreateFileW calls over
# readable files, then for a missing path, a folder and a file deeper than MAX_PATH; and the
# GetLongPathNameW calls, made only for a path with a '~' in its file name. Every call is made
# before the first box shows, so each run is ended at its first MessageBoxW. Needs Wine and Xvfb
# (cmake/wine.sh); an x86 exe needs 32-bit Wine (under qemu where the kernel cannot run it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/cmake/pe-fields.sh"
if [[ ${1:-} != --in-session ]]; then
    exe=$(realpath "${1:-${PEBITS_WIN_BUILD_DIR:-$root/build/win64}/pebits.exe}")
    exec "$root/cmake/wine.sh" session "$0" --in-session "$exe"
fi
exe=$2
work=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT
for i in $(seq 20); do { printf 'MZ%*s' 100 ''; pe_signature "$pe_machine_amd64"; } >"$work/file$i.dll"; done
mkdir "$work/folder.exe"
deep=$work
while ((${#deep} < 300)); do deep+=/dddddddddddddddddddddddddddddddddddddddd; done
mkdir -p "$deep"
cp "$work/file1.dll" "$deep/long.dll"
cp "$work/file1.dll" "$work/with~tilde.dll"

# The Wine loader for the exe's machine, as `cmake/wine.sh run` runs it.
loader=$("$root/cmake/wine.sh" loader "$exe")
mapfile -t wine <<<"$loader"

# trace NAME ARGS...: the relay trace of one run of pebits.exe in $work, up to its first box.
trace() {
    local log=$work/$1.relay run
    shift
    (cd "$work" && WINEDEBUG=+relay exec "${wine[@]}" "$exe" "$@") </dev/null >/dev/null 2>"$log" &
    run=$!
    for _ in $(seq 6000); do
        grep -q 'MessageBoxW(' "$log" && break
        kill -0 "$run" 2>/dev/null || break
        sleep 0.1
    done
    kill "$run" 2>/dev/null || true
    wait "$run" 2>/dev/null || true
}
# opens NAME: how often each path was given to CreateFileW in that run, "count path" a line.
# Wine's own start-up opens (its .inf, the prefix's time stamp, devices) name none of ours; the
# trace cuts long strings, so the deep path shows by its start.
opens() {
    grep -o 'Call KERNEL32.CreateFileW([0-9a-f]* L"[^"]*' "$work/$1.relay" | sed 's/^[^"]*"//' |
        grep -E '(file[0-9]+|missing)\.dll$|folder\.exe$|d{40}' |
        sed -E 's/^(.{0,14}).*d{40}.*/\1... (the path deeper than MAX_PATH)/' | sort | uniq -c | sed 's/^ *//'
}

files=()
for i in $(seq 20); do files+=("file$i.dll"); done
trace twenty "${files[@]}"
trace odd missing.dll folder.exe "Z:${deep//\//\\}\\long.dll"
trace tilde with~tilde.dll
[[ -n ${KEEP:-} ]] && echo "traces in $work"
# KERNEL32 calls of pebits' thread (Wine's own threads call too) from its first file call that
# names file1.dll (the C runtime's start converts the arguments before) to the box, per file.
calls() {
    awk '!thread && /:Call KERNEL32\.(GetFullPathNameW|GetLongPathNameW|CreateFileW)\([0-9a-f]* L"file1\.dll"/ { thread = substr($0, 1, index($0, ":")) }
         thread && index($0, thread) == 1 && /MessageBoxW\(/ { exit }
         thread && index($0, thread) == 1 && /:Call KERNEL32\./ { sub(/.*:Call KERNEL32\./, ""); sub(/\(.*/, ""); n[$0]++ }
         END { for (f in n) printf "  %-36s %5.2f\n", f, n[f] / 20 }' "$work/$1.relay" | sort
}
echo "KERNEL32 calls per readable file (pebits' thread, 20 files, its first file call naming file1.dll to the first box):"
calls twenty
longs() { grep -c 'Call KERNEL32.GetLongPathNameW(' "$work/$1.relay" || true; }
echo "GetLongPathNameW calls: $(longs twenty) for the 20 paths without '~', $(longs odd) for the three odd ones, $(longs tilde) for with~tilde.dll"
opens twenty | awk '{ sum += $1; files[$1]++ } END {
    printf "CreateFileW calls for 20 readable files: %d, %.2f per file (", sum, sum / 20
    for (n in files) printf "%d files opened %d times", files[n], n
    print ")" }'
echo "for a missing path, a folder and a file deeper than MAX_PATH (count, path as opened):"
opens odd | sed 's/^/  /'
