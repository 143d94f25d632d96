#!/usr/bin/env bash
# Zig, whose clang, lld, MinGW-w64 CRT and libc++ build pebits-arm64.exe (the win-arm64 preset):
# the PyPI package ziglang at the one version and wheel hashes of release/zig-requirements.txt,
# in a virtual environment that the build owns, never the system's Python.
#
#   release/zig.sh install [VENV]   Installs it into VENV (default: build/zig-venv of this
#                                   checkout) with pip --require-hashes, links VENV/bin/zig to
#                                   its zig and writes VENV/ziglang.txt, "ziglang: VERSION
#                                   sha256=HASH" of the wheel installed, the build record's
#                                   line; nothing when that version is there already.
#                                   Fails with one line, leaving no VENV, when PyPI cannot be
#                                   reached or the download is not the pinned one.
#   release/zig.sh pinned           Prints the pinned version.
#   release/zig.sh check ZIG        Fails with one line unless ZIG is the pinned version.
#   release/zig.sh record [VENV]    Prints VENV's ziglang.txt line.
set -euo pipefail

source=$(cd "$(dirname "$0")/.." && pwd)
requirements=$source/release/zig-requirements.txt
pinned=$(sed -n 's/^ziglang==\([^ ]*\).*/\1/p' "$requirements")

# check ZIG: the version a zig program says it is, against the pin.
check() {
    local have
    have=$("$1" version 2>/dev/null) || have="none (cannot run $1)"
    [[ $have == "$pinned" ]] || { echo "zig.sh: $1 is Zig $have, not the pinned $pinned (release/zig-requirements.txt): run release/zig.sh install" >&2; return 1; }
}

case ${1:-}:$# in
    pinned:1) echo "$pinned" ;;
    check:2) check "$2" ;;
    install:1 | install:2)
        venv=${2:-$source/build/zig-venv}
        [[ ! -s $venv/ziglang.txt ]] || ! check "$venv/bin/zig" 2>/dev/null || exit 0
        # Anything else there goes: the environment is made anew, so that pip installs (and
        # reports) the pinned wheel.
        rm -rf "$venv"
        log=$(mktemp)
        trap 'rm -f "$log"' EXIT
        if ! python3 -m venv "$venv" >"$log" 2>&1; then
            rm -rf "$venv"
            echo "zig.sh: cannot make a virtual environment in $venv: $(tail -1 "$log") (Debian: python3-venv)" >&2
            exit 1
        fi
        # pip prints its retries and a traceback-like tail; the last line says what went wrong.
        if ! "$venv/bin/python3" -m pip install --quiet --disable-pip-version-check --no-deps --only-binary=:all: \
            --require-hashes -r "$requirements" --report "$venv/pip-report.json" >"$log" 2>&1; then
            rm -rf "$venv"
            echo "zig.sh: cannot install ziglang $pinned from ${PIP_INDEX_URL:-PyPI}: $(grep -v '^ *$' "$log" | tail -1)" >&2
            exit 1
        fi
        zig=$(echo "$venv"/lib/python3*/site-packages/ziglang/zig)
        ln -sfn "$zig" "$venv/bin/zig"
        check "$venv/bin/zig" || { rm -rf "$venv"; exit 1; }
        # The wheel that pip took, by the hash that it checked.
        "$venv/bin/python3" -c 'import json, sys
wheel = json.load(open(sys.argv[1]))["install"][0]
print("ziglang: %s %s" % (wheel["metadata"]["version"], wheel["download_info"]["archive_info"]["hash"]))' \
            "$venv/pip-report.json" >"$venv/ziglang.txt"
        ;;
    record:1 | record:2)
        venv=${2:-$source/build/zig-venv}
        cat "$venv/ziglang.txt" 2>/dev/null || { echo "zig.sh: no $venv/ziglang.txt: run release/zig.sh install" >&2; exit 1; }
        ;;
    *)
        source "$source/release/usage.sh"
        usage
        ;;
esac
