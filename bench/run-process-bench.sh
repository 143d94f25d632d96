#!/usr/bin/env bash
# Usage: bench/run-process-bench.sh [ROUNDS]   (PEBITS_BEFORE=OTHER-PEBITS adds another build)
# Whole-process times, page cache warm: pebits beside a bare read() loop with pebits' buffer,
# cat and GNU grep -F, over Wine's x64 PE files, 10,000 files of 4 KiB and a generated 1 GiB
# file, in interleaved rounds; prints medians and ratios. PEBITS_BEFORE runs another pebits
# (an earlier commit's, say) in the same rounds, so that the two compare in one run. Then peak RSS on a 2 GiB file and the time for a 256 MiB
# file with the 32-bit signature near its start. Needs the native build (cmake --workflow
# --preset native), GNU time (/usr/bin/time) and wine64's DLLs; about 4 GiB free in $BENCH_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PEBITS_BUILD_DIR:-$root/build/native}
work=${BENCH_DIR:-/tmp/pebits-bench}
rounds=${1:-7}
source "$root/cmake/wine-paths.sh"
source "$root/cmake/pe-fields.sh"
export LC_ALL=C

pebits=$build/pebits
read_loop=$build/bench/read_loop
make_input=$build/bench/make_input
for tool in "$pebits" "$read_loop" "$make_input" /usr/bin/time; do
    [[ -x $tool ]] || { echo "missing $tool" >&2; exit 1; }
done
mapfile -t corpus < <(find "$wine_x64_dlls" -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \) | sort)
((${#corpus[@]})) || { echo "no PE files in $wine_x64_dlls (install wine64)" >&2; exit 1; }

mkdir -p "$work"
{ pe_signature "$pe_machine_i386"; echo; pe_signature "$pe_machine_amd64"; echo; } >"$work/signatures"  # grep -F -f: one pattern a line
one_gib=$work/one-gib.dll two_gib=$work/two-gib.dll early32=$work/early32.dll
[[ -s $one_gib ]] || "$make_input" pe 1024 "$one_gib" 64@-6      # Wine's bytes, 64-bit signature at the end only
[[ -s $two_gib ]] || "$make_input" random 2048 "$two_gib" 64@-6
[[ -s $early32 ]] || "$make_input" pe 256 "$early32" 32@4096
# 10,000 small files, as a folder of small DLLs dropped at once gives them: the first 4 KiB of
# each Wine file in turn (a PE header with its signature), so the cost around each file shows.
small_dir=$work/small
if [[ ! -e $small_dir/done ]]; then
    rm -rf "$small_dir" && mkdir -p "$small_dir"
    for ((i = 0; i < 10000; ++i)); do head -c 4096 "${corpus[i % ${#corpus[@]}]}" >"$small_dir/f$i.dll"; done
    touch "$small_dir/done"
fi
small=("$small_dir"/f*.dll)

# Warm the page cache: every figure below is for files already in memory.
cat "${corpus[@]}" "${small[@]}" "$one_gib" "$two_gib" "$early32" >/dev/null

source "$root/bench/lib.sh"

commands=(pebits read-loop cat grep)
[[ -n ${PEBITS_BEFORE:-} ]] && commands+=(pebits-before)
one() {  # one SET COMMAND FILES...
    local set=$1 command=$2
    shift 2
    case $command in
        pebits) run "$set/$command" "$pebits" "$@" >/dev/null ;;
        pebits-before) run "$set/$command" "$PEBITS_BEFORE" "$@" >/dev/null ;;
        read-loop) run "$set/$command" "$read_loop" "$@" >/dev/null ;;
        cat) run "$set/$command" cat "$@" >/dev/null ;;
        # -c counts every match (to /dev/null, grep stops at the first); -a reads binary as text.
        grep) run "$set/$command" grep -c -a -F -f "$work/signatures" "$@" >"$work/grep.out" || true ;;
    esac
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), ${#corpus[@]} Wine files, $(cat "${corpus[@]}" | wc -c) bytes, $rounds rounds, page cache warm"
for ((round = 0; round < rounds; ++round)); do
    # Each round starts with another command, so that none always follows the same one.
    for ((i = 0; i < ${#commands[@]}; ++i)); do
        command=${commands[(i + round) % ${#commands[@]}]}
        one wine "$command" "${corpus[@]}"
        one small "$command" "${small[@]}"
        one one-gib "$command" "$one_gib"
    done
    run early32/pebits "$pebits" "$early32" >/dev/null
done

report() {  # report SET: medians and ratios of one set
    local set=$1 command rw cw rp cp
    rp=$(median "${real[$set/pebits]}")
    cp=$(median "${cpu[$set/pebits]}")
    printf '%s, median of %d (seconds)     wall   pebits/this     cpu (user+sys)   pebits/this\n' "$set" "$rounds"
    for command in "${commands[@]}"; do
        rw=$(median "${real[$set/$command]}")
        cw=$(median "${cpu[$set/$command]}")
        awk -v c="$command" -v rw="$rw" -v cw="$cw" -v rp="$rp" -v cp="$cp" \
            'BEGIN { printf "  %-26s %8.3f   %6.3f          %8.3f         %6.3f\n", c, rw, rp / rw, cw, cp / cw }'
    done
}
report wine
report small
report one-gib
printf 'early32 (256 MiB, 32-bit signature at 4096): pebits median %.3f s wall, %.3f s cpu\n' \
    "$(median "${real[early32/pebits]}")" "$(median "${cpu[early32/pebits]}")"

rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'; }
echo "peak RSS on a 2 GiB file (KiB): pebits $(rss "$pebits" "$two_gib"), read-loop $(rss "$read_loop" "$two_gib"), cat $(rss cat "$two_gib")"
echo "verdicts: $("$pebits" "$one_gib" "$early32" "$two_gib" | tr '\n' ' ')"
