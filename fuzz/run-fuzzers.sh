#!/usr/bin/env bash
# Usage: fuzz/run-fuzzers.sh [SECONDS]   Builds the fuzz preset (clang, libFuzzer, ASan, UBSan),
# replays every corpus, then fuzzes each *_fuzz target for SECONDS (default 60). An input that
# makes a target fail is kept in fuzz/corpus/<target>/ as a regression case (commit it: the
# native, asan and fuzz presets replay that folder among their tests) and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --workflow --preset fuzz

status=0 ran=0
summary=build/fuzz/fuzz-summary.txt
: >"$summary"
for target in build/fuzz/fuzz/*_fuzz; do
    [[ -f $target && -x $target ]] || continue
    name=$(basename "$target")
    ran=$((ran + 1))
    corpus=fuzz/corpus/$name
    work=build/fuzz/corpus-work/$name  # new coverage found here stays out of the source tree
    log=build/fuzz/$name.log
    mkdir -p "$work"
    if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$corpus/" "$work" "$corpus" >"$log" 2>&1; then
        result=passed
    else
        result=FAILED
        status=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: //p' "$log")
    echo "$name: $result, ${runs:-?} executions in $seconds s" | tee -a "$summary"
    if [[ $result == FAILED ]]; then
        tail -n 40 "$log"
        echo "the failing input is kept in $corpus/; commit it as a regression case" >&2
    fi
done
((ran > 0)) || { echo "FAIL: no *_fuzz target in build/fuzz/fuzz" | tee -a "$summary" >&2; exit 1; }
exit "$status"
