# Sourced by the shell tests: `fail MESSAGE...` prints a FAIL line, counts it in `failures` and
# lets the test go on; `$work` is a scratch folder, removed when the test exits. A test ends
# with `((failures == 0)) || exit 1`. `clone_head SOURCE DIR` clones the checkout SOURCE's HEAD
# into DIR, with no tags.
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Through a bundle, so that git reads SOURCE as a work tree alone, which the caller's
# safe.directory covers where it belongs to another user (a container job's checkout); a clone
# of SOURCE itself opens its .git folder, which that does not cover.
clone_head() {
    git -C "$1" bundle create -q "$work/head.bundle" HEAD &&
        git -c init.defaultBranch=main -c advice.detachedHead=false clone -q "$work/head.bundle" "$2" &&
        rm "$work/head.bundle"
}
