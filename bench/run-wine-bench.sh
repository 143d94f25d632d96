#!/usr/bin/env bash
# Usage: bench/run-wine-bench.sh [ROUNDS]   (PEBITS_BEFORE=OTHER-PEBITS.EXE adds another build)
# pebits.exe against its floor under Wine, a bare Windows read loop (read_loop_windows:
# CreateFileW, ReadFile into pebits' buffer, CloseHandle), on 1000 files of 4 KiB and on 300 of
# Wine's x64 DLLs, page cache warm, in interleaved rounds. Both are timed inside Wine by
# time_to_box, pebits.exe up to its first box, and each also on the set's first file alone: the
# difference is the work the set adds, without either program's start (pebits loads USER32 and
# makes a box). Prints medians and the ratio of those differences. PEBITS_BEFORE runs another
# pebits.exe (an earlier commit's) in the same rounds. Needs the win64 build (cmake --workflow
# --preset win64, or PEBITS_WIN_BUILD_DIR), Wine and Xvfb (cmake/wine.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ ${1:-} != --in-session ]]; then
    exec "$root/cmake/wine.sh" session "$0" --in-session "$@"
fi
shift
rounds=${1:-7}
build=${PEBITS_WIN_BUILD_DIR:-$root/build/win64}
work=${BENCH_DIR:-/tmp/pebits-bench}/wine
source "$root/cmake/wine-paths.sh"
corpus_dir=$wine_x64_dlls
export LC_ALL=C
source "$root/bench/lib.sh"

windows_path() { local path; path=$(realpath "$1"); echo "Z:${path//\//\\}"; }
for file in "$build/pebits.exe" "$build/bench/read_loop_windows.exe" "$build/bench/time_to_box.exe" ${PEBITS_BEFORE:+"$PEBITS_BEFORE"}; do
    [[ -f $file ]] || { echo "missing $file" >&2; exit 1; }
done
time_to_box=$(windows_path "$build/bench/time_to_box.exe")
# The Wine loader for time_to_box.exe, which starts the programs, as `cmake/wine.sh run` runs it.
loader=$("$root/cmake/wine.sh" loader "$build/bench/time_to_box.exe")
mapfile -t wine <<<"$loader"
declare -A program=([pebits]="--box $(windows_path "$build/pebits.exe")"
                    [read-loop]="$(windows_path "$build/bench/read_loop_windows.exe")")
programs=(pebits read-loop)
if [[ -n ${PEBITS_BEFORE:-} ]]; then
    program[pebits-before]="--box $(windows_path "$PEBITS_BEFORE")"
    programs+=(pebits-before)
fi

# The sets, by names relative to their folder (the command line stays far under 32,767).
mapfile -t dlls < <(cd "$corpus_dir" && find . -maxdepth 1 -type f -name '*.dll' -printf '%f\n' | sort | head -n 300)
((${#dlls[@]} == 300)) || { echo "fewer than 300 DLLs in $corpus_dir (install wine64)" >&2; exit 1; }
small_dir=$work/small
if [[ ! -e $small_dir/done ]]; then
    rm -rf "$small_dir" && mkdir -p "$small_dir"
    for ((i = 0; i < 1000; ++i)); do head -c 4096 "$corpus_dir/${dlls[i % 300]}" >"$small_dir/f$i.dll"; done
    touch "$small_dir/done"
fi
small=()
for ((i = 0; i < 1000; ++i)); do small+=("f$i.dll"); done
(cd "$corpus_dir" && cat "${dlls[@]}") >/dev/null
(cd "$small_dir" && cat "${small[@]}") >/dev/null

# measure KEY FOLDER FILE...: one run of the program that KEY starts with, timed inside Wine.
measure() {
    local key=$1 folder=$2 seconds
    shift 2
    # shellcheck disable=SC2086  # the program's words: an option and a path without spaces
    seconds=$(cd "$folder" && "${wine[@]}" "$time_to_box" ${program[${key%%/*}]} "$@" </dev/null 2>>"$work/wine.log") ||
        { echo "$key failed (see $work/wine.log)" >&2; exit 1; }
    real[$key]+="${seconds//$'\r'/} "
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds, page cache warm, $(basename "${wine[-1]}")"
for ((round = 0; round < rounds; ++round)); do
    for ((i = 0; i < ${#programs[@]}; ++i)); do
        name=${programs[(i + round) % ${#programs[@]}]}
        measure "$name/small" "$small_dir" "${small[@]}"
        measure "$name/small-one" "$small_dir" "${small[0]}"
        measure "$name/dlls" "$corpus_dir" "${dlls[@]}"
        measure "$name/dlls-one" "$corpus_dir" "${dlls[0]}"
    done
done

report() {  # report SET TITLE
    local set=$1 name all one floor
    floor=$(awk -v a="$(median "${real[read-loop/$set]}")" -v o="$(median "${real[read-loop/$set-one]}")" 'BEGIN { print a - o }')
    printf '%s, medians of %d (seconds)    whole set   first file   the set adds   /read loop\n' "$2" "$rounds"
    for name in "${programs[@]}"; do
        all=$(median "${real[$name/$set]}")
        one=$(median "${real[$name/$set-one]}")
        awk -v n="$name" -v a="$all" -v o="$one" -v f="$floor" \
            'BEGIN { printf "  %-32s %9.3f   %10.3f   %12.3f   %10.2f\n", n, a, o, a - o, (a - o) / f }'
    done
}
report small "1000 files of 4 KiB"
report dlls "300 of Wine's x64 DLLs"
