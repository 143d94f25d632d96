#!/usr/bin/env bash
# Usage: bench/run-memory-bench.sh [REPETITIONS] [extra Google Benchmark flags...]
# The in-memory benchmarks (scan_bench), repeated in random interleaving, then each method's
# median speed as a ratio to memchr's over the same bytes (higher is faster; 1 = memchr).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scan_bench=${PEBITS_BUILD_DIR:-$root/build/native}/bench/scan_bench
repetitions=${1:-5}
shift || true
csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
# The time takes its unit since Google Benchmark 1.8; 1.7 (Debian 12's) warns and keeps its 0.5 s.
"$scan_bench" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.2s \
    --benchmark_out="$csv" --benchmark_out_format=csv "$@"
echo
echo "median speed (GB/s, by CPU time) and ratio to the yardstick of its set (memchr of an absent byte; memcpy for after-copy):"
# Rows look like "pe/chunk/avx2_median",iterations,real,cpu,unit,bytes_per_second,...
awk -F, '/_median"/ {
        name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
        n = split(name, part, "/"); set = part[1] "/" part[2]
        speed[name] = $6; order[++count] = name; if (part[3] == "memchr" || part[3] == "memcpy") { base[set] = $6; yardstick[set] = part[3] }
    }
    END {
        for (i = 1; i <= count; ++i) {
            name = order[i]; split(name, part, "/"); set = part[1] "/" part[2]
            printf "  %-34s %8.2f GB/s   %6.3f x %s\n", name, speed[name] / 1e9, speed[name] / base[set], yardstick[set]
        }
    }' "$csv" | sort
