#!/usr/bin/env bash
# Usage: tests/syscalls_per_file.sh PEBITS
# Counts with strace the system calls that pebits makes for each accepted file, besides its
# reads: over 200 files of 4 KiB at most 3 (open, fstat, close), over 20 files of several
# chunks at most 4 (read-ahead advice too). A count, not a time, so the same on any machine.
# The report's writes and the memory calls of the growing lists are not per file and not counted.
set -euo pipefail
pebits=$(realpath "$1")
source "$(dirname "$0")/../cmake/pe-fields.sh"
command -v strace >/dev/null || { echo "strace is missing (apt-get install strace)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for i in $(seq 200); do
    case $((i % 3)) in
        0) printf 'MZ%*s' 100 '' && pe_signature "$pe_machine_i386" ;;
        1) printf 'MZ%*s' 100 '' && pe_signature "$pe_machine_amd64" ;;
        2) printf 'no image' ;;
    esac >"small$i.dll"
    truncate -s 4096 "small$i.dll"
done
for i in $(seq 20); do
    head -c $((1024 * 1024)) /dev/zero >"large$i.exe"
done

# counts ARGS...: one run of pebits on ARGS; leaves its "syscall calls" lines in $work/calls.
# Fails unless pebits ended well and its report lists every file given.
counts() {
    local status=0 listed
    strace -f -c -U name,calls -o "$work/summary" "$pebits" "$@" >"$work/report" || status=$?
    ((status == 0)) || { echo "FAIL: pebits on $# files ended with status $status" >&2; return 1; }
    listed=$(grep -cE '^(small|large)[0-9]+\.(dll|exe)$' "$work/report" || true)
    ((listed == $#)) || { echo "FAIL: the report lists $listed of the $# files" >&2; return 1; }
    awk 'NR > 2 && $1 !~ /^(-|total)/ { print $1, $2 }' "$work/summary" >"$work/calls"
}

status=0
for set in small large; do
    files=("$set"*)
    # A run on the first file alone is the baseline: start-up and the report's set-up are in
    # both runs, so the difference is what the other files cost.
    counts "${files[0]}" || exit 1
    baseline=$(<"$work/calls")
    counts "${files[@]}" || exit 1
    measured=$(<"$work/calls")
    n=$((${#files[@]} - 1)) limit=$([[ $set == small ]] && echo 3 || echo 4)
    added=$(join -a 1 -a 2 -e 0 -o 0,1.2,2.2 <(sort <<<"$measured") <(sort <<<"$baseline") |
        awk '$2 != $3 { print $1, $2 - $3 }')
    echo "== $set files: calls per file, over $n files"
    awk -v n="$n" '{ printf "%-16s %8.2f\n", $1, $2 / n }' <<<"$added"
    counted=$(awk '$1 !~ /^(read|write|writev|brk|mmap|munmap|mremap)$/ { sum += $2 } END { print sum + 0 }' <<<"$added")
    echo "file calls besides reads: $counted for $n files (at most $((limit * n)))"
    ((counted <= limit * n)) || { echo "FAIL: more than $limit per $set file" >&2; status=1; }
done
exit "$status"
