#!/usr/bin/env bash
# Usage: bench/run-callgrind.sh [MIB]
# Instructions per byte of each kernel that the processor runs (as valgrind presents it), on
# MIB MiB (default 16) of each benchmark input: a figure that the machine's noise cannot touch.
# Counts only inside the kernel (callgrind --toggle-collect), the memchr it calls included.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scan_once=${PEBITS_BUILD_DIR:-$root/build/native}/bench/scan_once
mib=${1:-16}
command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install valgrind)" >&2; exit 1; }
declare -A function=([scalar]=scanScalar [sse2]=scanSse2 [avx2]=scanAvx2)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-10s %-12s %s\n' kernel input instructions/byte
for kernel in $(valgrind -q "$scan_once" --list); do
    for input in pe random near-misses runs-of-P; do
        collected=$(valgrind --tool=callgrind --callgrind-out-file="$out/cg" "--toggle-collect=*${function[$kernel]}(*" \
            "$scan_once" "$kernel" "$input" "$mib" 2>&1 >/dev/null | awk '/Collected :/ { print $NF }')
        awk -v k="$kernel" -v i="$input" -v c="$collected" -v b=$((mib << 20)) 'BEGIN { printf "%-10s %-12s %.3f\n", k, i, c / b }'
    done
done
