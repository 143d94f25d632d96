#!/usr/bin/env bash
# Runs the build's Windows programs under Wine, on a virtual X display, in a Wine prefix of the
# build's own (build/wine-prefix, or $PEBITS_WINEPREFIX), made once and reused.
#
#   cmake/wine.sh session COMMAND...  Starts Xvfb on a free display and a wineserver that stays,
#                                     runs COMMAND with them, then stops both. Exit status: COMMAND's.
#   cmake/wine.sh run EXE [ARG...]    Runs one Windows program: the toolchains' crosscompiling
#                                     emulator. Opens a session of its own when not inside one.
#                                     Exit status: the program's; 77 (ctest: skipped) when this
#                                     machine cannot run 32-bit x86 programs at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${PEBITS_WINEPREFIX:-$(dirname "$here")/build/wine-prefix}
# No Mono or Gecko downloads; no Wine chatter in the tests' output.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all

wine64=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver
[[ -x $wine64 ]] || wine64=$(command -v wine64 || echo /usr/bin/wine64)
[[ -x $wineserver ]] || wineserver=$(command -v wineserver || echo /usr/bin/wineserver)

die() {
    echo "wine.sh: $*" >&2
    exit 1
}

# The machine value of a PE image, as four hex digits.
pe_machine() {
    local offset
    offset=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
    [[ -n $offset ]] || return 0
    od -An -t x2 -j $((offset + 4)) -N 2 "$1" | tr -d ' '
}

# The prefix's first making: Wine's own files, then what the tests need of it.
setup_prefix() {
    "$wine64" wineboot --init || return
    # Debian's Wine looks for its own fonts (Tahoma; Marlett for the frame buttons) in the
    # prefix only.
    ln -sf /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" || return
    # Without a window manager Wine waits about 2 s for each closed window unless it draws the
    # frames itself.
    "$wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f || return
    # Wine's Tahoma, the dialog font, has no Japanese glyphs: link IPA Gothic behind it.
    local font
    for font in Tahoma 'Tahoma Bold'; do
        "$wine64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
            /v "$font" /t REG_MULTI_SZ /d 'ipag.ttf,IPAGothic' /f || return
    done
    "$wineserver" -w
}

# Makes the prefix once, whoever comes first; the others wait on the lock.
make_prefix() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        [[ -e $WINEPREFIX/.pebits-ready ]] && exit 0
        rm -rf "$WINEPREFIX"
        echo "wine.sh: making the Wine prefix $WINEPREFIX (log: $WINEPREFIX.log)" >&2
        setup_prefix </dev/null >"$WINEPREFIX.log" 2>&1 9>&- || die "cannot make the Wine prefix, see $WINEPREFIX.log"
        touch "$WINEPREFIX/.pebits-ready"
    ) 9>"$WINEPREFIX.lock"
}

session() {
    (($#)) || die "session: no command"
    local tmp display xvfb status=0
    # One session at a time on a prefix: they would share its wineserver, and the end of one
    # would kill the programs of the other. The lock is not handed down to what is started.
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec 8>"$WINEPREFIX.session.lock"
    flock 8
    tmp=$(mktemp -d)
    # Xvfb picks a free display itself and writes its number once it accepts clients.
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$tmp/display" >"$tmp/xvfb.log" 2>&1 8>&- &
    xvfb=$!
    for _ in $(seq 100); do
        [[ -s $tmp/display ]] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    display=$(tr -d '\n' <"$tmp/display")
    if [[ -z $display ]]; then
        cat "$tmp/xvfb.log" >&2
        kill "$xvfb" 2>/dev/null || true
        rm -rf "$tmp"
        die "Xvfb did not start"
    fi
    export DISPLAY=:$display PEBITS_WINE_SESSION=1
    stop() {
        "$wineserver" -k 2>/dev/null || true
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
        rm -rf "$tmp"
    }
    trap stop EXIT
    trap 'exit 143' TERM INT
    make_prefix 8>&-
    # One wineserver (and its helper processes) for every program of the session; its output
    # goes to a file, as the helpers outlive any one program.
    "$wineserver" -p </dev/null >"$tmp/wineserver.log" 2>&1 8>&-
    "$@" 8>&- || status=$?
    exit "$status"
}

run() {
    (($#)) || die "run: no program"
    local exe=$1 loader machine
    machine=$(pe_machine "$exe")
    case $machine in
        8664) loader=$wine64 ;;
        014c)
            # wine64 alone "runs" a 32-bit program without starting it and exits 0: never use it.
            [[ -e $wine32 ]] || die "32-bit Wine is missing (apt-get install wine32:i386): cannot run $exe"
            local probe=0
            "$wine32" --version >/dev/null 2>&1 || probe=$?
            if ((probe == 126)); then
                echo "wine.sh: SKIPPED $exe: this machine's kernel does not run 32-bit x86 programs" \
                    "(Exec format error), so 32-bit Wine cannot start" >&2
                exit 77
            fi
            ((probe == 0)) || die "32-bit Wine ($wine32 --version) fails with status $probe"
            loader=$wine32
            ;;
        *) die "$exe is no x86 or x64 Windows program (machine '$machine')" ;;
    esac
    [[ -n ${PEBITS_WINE_SESSION:-} ]] || exec "$0" session "$0" run "$@"
    shift
    make_prefix
    # Output through files: Wine's helper processes inherit the program's standard output and
    # error and outlive it, so a pipe (ctest's) would never reach its end.
    local out err status=0
    out=$(mktemp) err=$(mktemp)
    "$loader" "$exe" "$@" </dev/null >"$out" 2>"$err" || status=$?
    cat "$out"
    cat "$err" >&2
    rm -f "$out" "$err"
    exit "$status"
}

command=${1:-}
shift || true
case $command in
    session) session "$@" ;;
    run) run "$@" ;;
    *) die "usage: cmake/wine.sh session COMMAND... | run EXE [ARG...]" ;;
esac
