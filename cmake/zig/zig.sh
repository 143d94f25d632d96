#!/usr/bin/env bash
# Usage: cmake/zig/zig.sh cc|c++|rc|ar|ranlib|strip ARG...   (the win-arm64 toolchain's tools)
#        cmake/zig/zig.sh check   (fails with one line unless that Zig is the pinned version)
# Zig's clang, resource compiler and archiver for aarch64-windows-gnu, from the virtual
# environment that release/zig.sh install makes in this checkout's build/zig-venv (or
# PEBITS_ZIG_VENV), with Zig's caches there too, so that a build uses no cache of the user's.
set -euo pipefail
venv=${PEBITS_ZIG_VENV:-$(cd "$(dirname "$0")/../.." && pwd)/build/zig-venv}
zig=$venv/bin/zig
[[ -x $zig ]] || { echo "zig.sh: no Zig in $venv: run release/zig.sh install" >&2; exit 1; }
export ZIG_GLOBAL_CACHE_DIR=$venv/cache ZIG_LOCAL_CACHE_DIR=$venv/cache
tool=$1
shift
case $tool in
    cc | c++)
        # No time of the build in the image: lld writes SOURCE_DATE_EPOCH (0, as the MinGW
        # builds' --no-insert-timestamp) where it writes no hash, and Zig takes no
        # --no-insert-timestamp.
        # Zig defines _WIN32_WINNT for its newest Windows; the build's own definition stands.
        # Zig builds its runtime libraries (libc++, the MinGW-w64 CRT, compiler-rt) on the first
        # link for each optimisation mode and strip setting: minutes each. So every command is
        # of one kind, the release build's, CMake's compiler checks included: -O3 where none is
        # given, and every link stripped (-s), as pebits.exe must be.
        mode=(-O3) strip=(-s)
        for arg; do
            case $arg in
                -O*) mode=() ;;
                -c | -E | -S | -M | -MM) strip=() ;;
            esac
        done
        SOURCE_DATE_EPOCH=0 exec "$zig" "$tool" -target aarch64-windows-gnu -U_WIN32_WINNT "${mode[@]}" "${strip[@]}" "$@"
        ;;
    rc)
        # CMake gives rc.exe's options (/fo, /D, /I); zig rc takes them and writes an ARM64 COFF
        # object, as windres does for the MinGW builds (lld takes no .res from Zig).
        exec "$zig" rc /:output-format coff /:target arm64 "$@"
        ;;
    ar | ranlib) exec "$zig" "$tool" "$@" ;;
    check) exec "$(dirname "$0")/../../release/zig.sh" check "$zig" ;;
    strip)
        # Zig has no strip for PE images: the link strips them already (-s). This is the
        # package step's strip: it copies IN to OUT, refusing an image with a symbol table.
        [[ $# == 4 && $1 == --strip-all && $2 == -o ]] || { echo "zig.sh strip: usage: strip --strip-all -o OUT IN" >&2; exit 2; }
        source "$(dirname "$0")/../pe-fields.sh"
        # The COFF header's NumberOfSymbols.
        symbols=$(pe_u32 "$4" $(($(pe_u32 "$4" $((pe_lfanew))) + pe_signature_size + 12)))
        [[ $symbols == 0 ]] || { echo "zig.sh strip: $4 has a symbol table of $symbols symbols: link it with -s" >&2; exit 1; }
        cp "$4" "$3"
        ;;
    *)
        echo "zig.sh: no tool $tool" >&2
        exit 2
        ;;
esac
