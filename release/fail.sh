# Sourced by the release scripts. `fail MESSAGE...` prints "NAME: FAIL: MESSAGE" (NAME: the
# script's own, without ".sh"), counts it in `failures` and lets the script go on. A script that
# printed a FAIL line never exits 0: its EXIT trap turns that into 1. `on_exit COMMAND` adds a
# command for that trap to run first (the script's own clean-up).
failures=0
fail_name=${0##*/}
fail_name=${fail_name%.sh}
fail() {
    echo "$fail_name: FAIL: $*" >&2
    failures=$((failures + 1))
}
fail_on_exit=""
on_exit() { fail_on_exit+="$1;"; }
trap 'fail_status=$?; eval "$fail_on_exit"; ((fail_status != 0 || failures == 0)) || fail_status=1; exit "$fail_status"' EXIT
