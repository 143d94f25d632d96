#!/usr/bin/env bash
# Usage: bench/run-chunk-sizes.sh [ROUNDS]   (after bench/run-process-bench.sh made its files)
# Chooses ScanBuffer's chunk size: pebits' reading and scanning (scan_files) beside the bare
# read() loop at each chunk size, over Wine's x64 PE files and the 1 GiB file, page cache warm,
# in interleaved rounds; prints median CPU seconds (user + system) and their ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${PEBITS_BUILD_DIR:-$root/build/native}/bench
work=${BENCH_DIR:-/tmp/pebits-bench}
rounds=${1:-7}
sizes=(64 128 256 512 1024)
source "$root/cmake/wine-paths.sh"
mapfile -t corpus < <(find "$wine_x64_dlls" -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \) | sort)
[[ -s $work/one-gib.dll ]] || { echo "run bench/run-process-bench.sh first (it makes $work/one-gib.dll)" >&2; exit 1; }
cat "${corpus[@]}" "$work/one-gib.dll" >/dev/null

source "$root/bench/lib.sh"
for ((round = 0; round < rounds; ++round)); do
    for size in "${sizes[@]}"; do
        run "wine/read/$size" "$bin/read_loop" --chunk "$size" "${corpus[@]}" >/dev/null
        run "wine/scan/$size" "$bin/scan_files" --chunk "$size" "${corpus[@]}" >/dev/null
        run "gib/read/$size" "$bin/read_loop" --chunk "$size" "$work/one-gib.dll" >/dev/null
        run "gib/scan/$size" "$bin/scan_files" --chunk "$size" "$work/one-gib.dll" >/dev/null
    done
done
printf 'chunk KiB   wine: read  scan  scan/read    1 GiB: read  scan  scan/read   (median CPU s of %d)\n' "$rounds"
for size in "${sizes[@]}"; do
    awk -v k="$size" -v wr="$(median "${cpu[wine/read/$size]}")" -v ws="$(median "${cpu[wine/scan/$size]}")" \
        -v gr="$(median "${cpu[gib/read/$size]}")" -v gs="$(median "${cpu[gib/scan/$size]}")" \
        'BEGIN { printf "%9s   %11.3f %5.3f %7.3f      %12.3f %5.3f %7.3f\n", k, wr, ws, ws / wr, gr, gs, gs / gr }'
done
