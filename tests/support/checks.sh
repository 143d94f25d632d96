# Sourced by the shell tests: `fail MESSAGE...` prints a FAIL line, counts it in `failures` and
# lets the test go on; `$work` is a scratch folder, removed when the test exits. A test ends
# with `((failures == 0)) || exit 1`.
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
