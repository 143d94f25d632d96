#!/usr/bin/env bash
# Usage: tests/wine_namespace_test.sh X86_EXE
# cmake/wine.sh and 32-bit Wine where user namespaces are refused, as in a container with
# Docker's default seccomp profile and capabilities (unshare stood in for, failing as it does
# there: "unshare: unshare failed: Operation not permitted"). Where the kernel runs 32-bit x86
# programs, wine.sh runs them with no namespace. Where it refuses them, `wine.sh run X86_EXE`
# fails at once with status 1 and one line that names the missing namespace and unshare's
# refusal, rather than a skip, a hang or a pile of output.
set -euo pipefail
exe=$1
source=$(cd "$(dirname "$0")/.." && pwd)
source "$source/tests/support/checks.sh"
mkdir "$work/bin"
printf '#!/bin/sh\necho "unshare $*" >>"%s/calls"\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' \
    "$work" >"$work/bin/unshare"
chmod +x "$work/bin/unshare"
# wine.sh COMMAND...: outside the session that ctest runs in, with the refusing unshare and a
# Wine prefix of the test's own; its status, output and error in $status, $out and $err.
wine_sh() {
    status=0
    env -u PEBITS_X86_MODE -u PEBITS_WINE_SESSION PATH="$work/bin:$PATH" PEBITS_WINEPREFIX="$work/prefix" \
        timeout 120 "$source/cmake/wine.sh" "$@" >"$work/out" 2>"$work/err" || status=$?
    out=$(cat "$work/out") err=$(cat "$work/err")
}

if /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
    wine_sh loader "$exe"
    [[ $status == 0 && $out != unshare* && ! -e $work/calls ]] ||
        fail "32-bit programs run here: status $status, loader '$out', error '$err', unshare called: $(cat "$work/calls" 2>&1)"
    kernel="runs 32-bit programs: no namespace needed"
else
    wine_sh run "$exe"
    [[ $status == 1 && -z $out && $(wc -l <"$work/err") == 1 && $err == "wine.sh: cannot run $exe: "*"user namespace"*"(unshare: unshare failed: Operation not permitted;"* ]] ||
        fail "32-bit programs refused, unshare refused: status $status, output '$out', error: $err"
    kernel="refuses 32-bit programs: one line and status 1 where unshare is refused"
fi

((failures == 0)) || exit 1
echo "wine.sh without user namespaces: this kernel $kernel"
