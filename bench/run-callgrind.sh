#!/usr/bin/env bash
# Usage: bench/run-callgrind.sh [MIB] [STEP_KIB]
# Instructions per byte of each kernel that the processor runs, on MIB MiB (default 16) of each
# benchmark input: a figure that the machine's noise cannot touch. Counts only inside the
# kernel (callgrind --toggle-collect), the memchr it calls included. valgrind runs no AVX-512
# (its processor has none), so a kernel that only the real processor runs is counted by
# single-stepping the scan under ptrace instead (bench/step_count), on STEP_KIB KiB (default
# 1024; near-misses an eighth of it: each step costs a system call); the avx2 kernel is counted
# both ways, to compare the methods.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${PEBITS_BUILD_DIR:-$root/build/native}/bench
scan_once=$bench/scan_once
mib=${1:-16}
step_kib=${2:-1024}
command -v valgrind >/dev/null || { echo "valgrind is missing (apt-get install valgrind)" >&2; exit 1; }
declare -A function=([scalar]=scanScalar [sse2]=scanSse2 [avx2]=scanAvx2 [avx512bw]=scanAvx512bw)
inputs=(pe random near-misses runs-of-P)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
under_valgrind=" $(valgrind -q "$scan_once" --list | tr '\n' ' ') "
printf '%-10s %-12s %-18s %s\n' kernel input instructions/byte method
for kernel in $(valgrind -q "$scan_once" --list); do
    for input in "${inputs[@]}"; do
        collected=$(valgrind --tool=callgrind --callgrind-out-file="$out/cg" "--toggle-collect=*${function[$kernel]}(*" \
            "$scan_once" "$kernel" "$input" "$mib" 2>&1 >/dev/null | awk '/Collected :/ { print $NF }')
        awk -v k="$kernel" -v i="$input" -v c="$collected" -v b=$((mib << 20)) -v m="callgrind, $mib MiB" \
            'BEGIN { printf "%-10s %-12s %-18.3f %s\n", k, i, c / b, m }'
    done
done
# The raise() calls around the scan, counted with it, are the count of an empty scan.
for kernel in $("$scan_once" --list); do
    [[ $kernel == avx2 || $under_valgrind != *" $kernel "* ]] || continue
    empty=$("$bench/step_count" "$scan_once" "$kernel" pe 0 --stopped | tail -1)
    for input in "${inputs[@]}"; do
        kib=$step_kib
        [[ $input != near-misses ]] || kib=$((step_kib / 8))
        steps=$("$bench/step_count" "$scan_once" "$kernel" "$input" "${kib}K" --stopped | tail -1)
        awk -v k="$kernel" -v i="$input" -v c=$((steps - empty)) -v b=$((kib << 10)) -v m="single steps, $kib KiB" \
            'BEGIN { printf "%-10s %-12s %-18.3f %s\n", k, i, c / b, m }'
    done
done
