#!/usr/bin/env bash
# Usage: tests/fresh_root_test.sh   As root (a debootstrap: about a minute). Runs
# tools/fresh-root.sh for real, from a copy of tools/ whose build/ holds a file, with small
# commands in place of ./test, and checks its header's promises: --image-only makes the image
# alone, once, and refuses a COMMAND; the host's build/ and environment are not seen inside,
# the exit status is the command's, a TERM to the script reaches the command, and neither a
# mount nor a process outlives it.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d /tmp/fresh-root-test.XXXXXX)
trap 'rm -rf --one-file-system "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
checkout=$work/checkout
mkdir -p "$checkout/build"
cp -R tools "$checkout/"
echo stale >"$checkout/build/from-the-host"
export PEBITS_HOST_ONLY=1
fresh_root() { "$checkout/tools/fresh-root.sh" --image "$work/image" "$@"; }

# --image-only: the image made, and no root; made once, then taken as it is; never a COMMAND.
for run in first again; do
    status=0
    fresh_root --image-only >"$work/image-$run" 2>&1 || status=$?
    ((status == 0)) || fail "--image-only ($run): exit status $status: $(tail -3 "$work/image-$run")"
done
[[ -e $work/image/.fresh-root-complete && -x $work/image/bin/sh ]] || fail "--image-only made no image: $(tail -3 "$work/image-first")"
if ! grep -q debootstrap "$work/image-first" || grep -q debootstrap "$work/image-again"; then
    fail "--image-only does not debootstrap once, then no more: $(cat "$work/image-first" "$work/image-again")"
fi
[[ ! -e $checkout/build/fresh-root ]] || fail "--image-only made $(ls -m "$checkout/build/fresh-root")"
status=0
fresh_root --image-only touch "$checkout/ran" >"$work/image-command" 2>&1 || status=$?
if ((status != 1)) || [[ -e $checkout/ran ]] || ! grep -q 'runs no COMMAND' "$work/image-command"; then
    fail "--image-only with a COMMAND: status $status, not 1 and its line: $(cat "$work/image-command")"
fi

# One run: what it sees, and its exit status.
status=0
# shellcheck disable=SC2016 # expanded inside
fresh_root NAME=given bash -c 'ls build; echo "host: ${PEBITS_HOST_ONLY-unset}, given: $NAME"
    sleep 4242.5 & exit 3' >"$work/seen" 2>&1 || status=$?
((status == 3)) || fail "exit status $status, not the command's 3: $(tail -3 "$work/seen")"
! grep -q from-the-host "$work/seen" || fail "the host's build/ is seen inside"
grep -q '^host: unset, given: given$' "$work/seen" || fail "not an environment of its own: $(grep '^host:' "$work/seen")"
# A run ended by a TERM to the script, while its command waits.
# A group of its own, so that a run the TERM does not end is ended after a minute.
setsid "$checkout/tools/fresh-root.sh" --image "$work/image" bash -c 'trap "echo TERM >got-term; exit 5" TERM; touch started; while :; do sleep 0.1; done' \
    >"$work/term" 2>&1 &
run=$!
for _ in $(seq 600); do [[ -e $checkout/started ]] || ! kill -0 "$run" 2>/dev/null || sleep 0.1; done
kill -TERM "$run" 2>/dev/null || fail "the run ended before its TERM: $(tail -3 "$work/term")"
for _ in $(seq 600); do ! kill -0 "$run" 2>/dev/null || sleep 0.1; done
kill -0 "$run" 2>/dev/null && { fail "the run goes on a minute after the TERM"; kill -KILL -- "-$run"; }
status=0
wait "$run" || status=$?
[[ $(cat "$checkout/got-term" 2>/dev/null) == TERM ]] || fail "the TERM did not reach the command: $(tail -3 "$work/term")"
((status == 5)) || fail "exit status $status after the TERM, not the command's 5"

mounted=$(findmnt -rn -o TARGET | grep -F "$work" || true)
[[ -z $mounted ]] || fail "still mounted after the runs: $mounted"
for cmdline in /proc/[0-9]*/cmdline; do
    [[ $( (tr '\0' ' ' <"$cmdline") 2>/dev/null) != "sleep 4242.5 " ]] || fail "a process outlived its run: ${cmdline%/cmdline}"
done
((failures == 0)) || exit 1
echo "fresh_root_test: passed"
