#!/usr/bin/env bash
# Runs the build's Windows programs under Wine, on a virtual X display, in a Wine prefix of the
# build's own (build/wine-prefix, or $PEBITS_WINEPREFIX), made once and reused. Where the kernel
# refuses 32-bit x86 programs, 32-bit Wine runs under qemu-user: through the machine's
# binfmt_misc where that hands them to qemu, else in a namespace of its own.
#
#   cmake/wine.sh session COMMAND...  Starts Xvfb on a free display and a wineserver that stays,
#                                     runs COMMAND with them, then stops both. Exit status: COMMAND's.
#   cmake/wine.sh run EXE [ARG...]    Runs one Windows program: the toolchains' crosscompiling
#                                     emulator. Opens a session of its own when not inside one.
#                                     Exit status: the program's; 77 (ctest: skipped) when this
#                                     machine can run 32-bit x86 programs neither natively nor
#                                     under qemu-user (the reason on standard error); 1, with one
#                                     line, when only the user namespace that qemu-user needs is
#                                     refused (as in a container with Docker's defaults).
#   cmake/wine.sh cmd SCRIPT [ARG...] Runs a batch script with Wine's cmd.exe in its folder, for
#                                     the Windows programs there (their bitness: pebits.exe's).
#                                     Opens a session as `run` does; exit status as for `run`.
#   cmake/wine.sh loader EXE          Prints the command that runs EXE, in a session, one word a
#                                     line (the Wine loader that `run` uses); exits as `run` does
#                                     where that cannot run here. For scripts that start Wine
#                                     themselves: the command passes their environment to Wine.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine-paths.sh"
source "$here/pe-fields.sh"
# Wine makes Unix file names in the locale's charset, and the tests' names are Japanese: UTF-8,
# whatever the caller's locale, or none at all as in a bare debian:13 container.
export LC_ALL=C.UTF-8
# x86-namespace, the start of a command that this script or its caller runs, leaves the
# caller's Wine settings as they are (a relay trace's WINEDEBUG, say).
if [[ ${1:-} != x86-namespace ]]; then
    export WINEPREFIX=${PEBITS_WINEPREFIX:-$(dirname "$here")/build/wine-prefix}
    # No Mono or Gecko downloads; no Wine chatter in the tests' output.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEDEBUG=-all
fi

die() {
    echo "wine.sh: $*" >&2
    exit 1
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
        # A prefix made where 32-bit programs could not run lacks its 32-bit half: made anew
        # once they can.
        if [[ -e $WINEPREFIX/.pebits-ready ]]; then
            [[ -e $WINEPREFIX/drive_c/windows/syswow64/kernel32.dll ]] && exit 0
            case $(x86_mode) in native | registered | emulated) ;; *) exit 0 ;; esac
        fi
        rm -rf "$WINEPREFIX"
        echo "wine.sh: making the Wine prefix $WINEPREFIX (log: $WINEPREFIX.log)" >&2
        # Its 32-bit half (SysWOW64, the 32-bit registrations) is made by 32-bit programs: where
        # the kernel refuses them, the whole making runs where qemu runs them.
        local maker=("$0" setup-prefix)
        [[ $(x86_mode) != emulated ]] || maker=(unshare --user --map-root-user --mount "$0" x86-namespace "${maker[@]}")
        local start=$SECONDS
        "${maker[@]}" </dev/null >"$WINEPREFIX.log" 2>&1 9>&- || die "cannot make the Wine prefix, see $WINEPREFIX.log"
        echo "wine.sh: made the Wine prefix in $((SECONDS - start)) s (32-bit programs: $(x86_mode))" >&2
        touch "$WINEPREFIX/.pebits-ready"
    ) 9>"$WINEPREFIX.lock"
}

session() {
    (($#)) || die "session: no command"
    # tmp and xvfb are global: an exit through set -e runs the EXIT trap that stops them after
    # this function's locals are gone.
    local display status=0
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
    PEBITS_X86_MODE=$(find_x86_mode)
    export PEBITS_X86_MODE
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

# i386 ELF executables and shared objects (e_ident for ELF32, little-endian, version 1;
# e_type 2 or 3; e_machine 3), as binfmt_misc's magic and mask.
readonly x86_elf_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
readonly x86_elf_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
qemu_i386=${PEBITS_QEMU_I386:-/usr/bin/qemu-i386-static}

# Inside a user and mount namespace of its own (unshare --user --map-root-user --mount): a
# binfmt_misc of the namespace's own hands i386 ELF programs to qemu-user, then COMMAND runs
# there. The machine's binfmt_misc is never touched; all of it ends with the namespace.
x86_namespace() {
    (($#)) || die "x86-namespace: no command"
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc ||
        die "cannot mount a binfmt_misc of this namespace's own (Linux 6.7 or later allows it)"
    # F: qemu is opened now, so it is found from any mount namespace or chroot the program enters.
    printf '%s' ":pebits-i386:M::$x86_elf_magic:$x86_elf_mask:$qemu_i386:F" \
        >/proc/sys/fs/binfmt_misc/register || die "cannot register $qemu_i386 with binfmt_misc"
    # The model with every feature that qemu emulates, SSE2 and AVX2 among them, so that every
    # scan kernel runs in 32-bit code; the tests check that those kernels are there.
    if [[ -z ${QEMU_CPU:-} ]]; then
        export QEMU_CPU=max PEBITS_EXPECT_KERNELS=${PEBITS_EXPECT_KERNELS-sse2 avx2}
    fi
    exec "$@"
}

# How 32-bit Wine runs here, on standard output: "native" (the kernel runs it), "registered"
# (qemu-user, through the machine's binfmt_misc), "emulated" (qemu-user in a namespace of its
# own), "no user namespace: WHY" (unshare refused), or why it cannot run at all. Found once per
# session.
x86_mode() {
    if [[ -n ${PEBITS_X86_MODE:-} ]]; then echo "$PEBITS_X86_MODE"; else find_x86_mode; fi
}

find_x86_mode() {
    [[ -e $wine32 ]] || { echo "32-bit Wine is missing (apt-get install wine32:i386)"; return; }
    local status=0 out
    "$wine32" --version >/dev/null 2>&1 || status=$?
    # Without its preloader 32-bit Wine reserves its address space in thousands of steps, each
    # slow under qemu: a minute for every program started.
    local preloader="32-bit Wine's preloader is missing (apt-get install wine32-preloader:i386)"
    if ((status == 0)); then
        # The machine's binfmt_misc may hand them to qemu-user (docker/setup-qemu-action's
        # registration, flag F, seen from any container): qemu answers uname as i686, where a
        # kernel that runs them itself says x86_64.
        case $(/lib/ld-linux.so.2 --list-diagnostics 2>/dev/null | sed -n 's/^uname\.machine="\(.*\)"$/\1/p') in
            x86_64) echo native ;;
            *) if [[ -x $wine32_preloader ]]; then echo registered; else echo "$preloader"; fi ;;
        esac
        return
    fi
    ((status == 126)) || { echo "32-bit Wine ($wine32 --version) fails with status $status"; return; }
    [[ -x $qemu_i386 ]] || { echo "$qemu_i386 is missing (apt-get install qemu-user-static)"; return; }
    [[ -x $wine32_preloader ]] || { echo "$preloader"; return; }
    command -v unshare >/dev/null || { echo "unshare is missing (util-linux)"; return; }
    # Docker's default seccomp profile and capabilities (no CAP_SYS_ADMIN) refuse any namespace.
    if ! out=$(unshare --user --map-root-user --mount true 2>&1); then
        echo "no user namespace: ${out:-unshare --user fails}" | tail -1
        return
    fi
    if ! out=$(unshare --user --map-root-user --mount "$0" x86-namespace "$wine32" --version 2>&1); then
        echo "${out:-32-bit Wine does not start under $qemu_i386}" | tail -1
        return
    fi
    echo emulated
}

# Sets `loader` to the command that runs WINE (a Wine loader) where 32-bit x86 programs run:
# as it is where the kernel runs them, in qemu-user's namespace where they are emulated. Exits
# 77 (ctest: skipped), saying why for WHAT, where they cannot run here; 1 where only that
# namespace is refused.
x86_loader() {
    local wine=$1 what=$2 mode
    [[ -e $wine32 ]] || die "32-bit Wine is missing (apt-get install wine32:i386): cannot run $what"
    mode=$(x86_mode)
    case $mode in
        native) loader=("$wine") ;;
        # qemu reads its model from the environment: the one that emulates SSE2 and AVX2.
        registered)
            loader=("$wine")
            if [[ -z ${QEMU_CPU:-} ]]; then
                export QEMU_CPU=max PEBITS_EXPECT_KERNELS=${PEBITS_EXPECT_KERNELS-sse2 avx2}
            fi
            ;;
        emulated) loader=(unshare --user --map-root-user --mount "$here/wine.sh" x86-namespace "$wine") ;;
        # A failure, not a skip: this machine would run them, but for a setting of its own.
        "no user namespace: "*)
            die "cannot run $what: this kernel runs no 32-bit x86 programs, and qemu-user runs" \
                "them only in a user namespace of wine.sh's own, which is refused here" \
                "(${mode#no user namespace: }; a container with Docker's default" \
                "seccomp profile and capabilities refuses it)"
            ;;
        *)
            echo "wine.sh: SKIPPED $what: this machine's kernel does not run 32-bit x86 programs" \
                "(Exec format error), and qemu cannot run them here: $mode" >&2
            exit 77
            ;;
    esac
}

# Outside qemu, a program finds the scan kernels that this processor has.
expect_host_kernels() {
    if [[ ${loader[0]} != unshare && -z ${PEBITS_EXPECT_KERNELS+set} ]]; then
        PEBITS_EXPECT_KERNELS=$(grep -m1 '^flags' /proc/cpuinfo | grep -owE 'sse2|avx2|avx512bw' | tr '\n' ' ' || true)
        export PEBITS_EXPECT_KERNELS
    fi
}

# Runs `loader` with ARGS, its output through files: Wine's helper processes inherit the
# program's standard output and error and outlive it, so a pipe (ctest's) would never reach
# its end. Exits with the program's status.
run_loader() {
    make_prefix
    local out err status=0
    out=$(mktemp) err=$(mktemp)
    "${loader[@]}" "$@" </dev/null >"$out" 2>"$err" || status=$?
    cat "$out"
    cat "$err" >&2
    rm -f "$out" "$err"
    exit "$status"
}

# Sets `loader` to what runs WHAT, whose programs are of EXE's machine: wine64 for x64, and for
# x86 the Wine loader X86_WINE as x86_loader runs it.
loader_for() {
    local exe=$1 x86_wine=$2 what=$3 machine
    machine=$(pe_machine "$exe")
    case $machine in
        "$pe_machine_amd64") loader=("$wine64") ;;
        "$pe_machine_i386") x86_loader "$x86_wine" "$what" ;;
        *) die "$exe is no x86 or x64 Windows program (machine '$machine')" ;;
    esac
}

run() {
    (($#)) || die "run: no program"
    local exe=$1 loader=()
    # wine64 alone "runs" a 32-bit program without starting it and exits 0: never use it.
    loader_for "$exe" "$wine32" "$exe"
    [[ -n ${PEBITS_WINE_SESSION:-} ]] || exec "$0" session "$0" run "$@"
    shift
    expect_host_kernels
    run_loader "$exe" "$@"
}

# Runs a batch script with Wine's 64-bit cmd.exe in the script's folder, as a Windows user
# runs it: where the folder's programs (pebits.exe there) are 32-bit, they start as on WOW64,
# each in the 32-bit Wine that `run` uses, so cmd runs where those can.
cmd_script() {
    (($#)) || die "cmd: no script"
    local script=$1 folder loader=()
    folder=$(cd "$(dirname "$script")" && pwd) || die "cmd: no folder for $script"
    [[ -f $folder/pebits.exe ]] || die "cmd: no pebits.exe beside $script"
    loader_for "$folder/pebits.exe" "$wine64" "$script"
    [[ -n ${PEBITS_WINE_SESSION:-} ]] || exec "$0" session "$0" cmd "$@"
    shift
    expect_host_kernels
    cd "$folder"
    run_loader cmd /c "$(basename "$script")" "$@"
}

print_loader() {
    (($# == 1)) || die "loader: not one program"
    local loader=()
    loader_for "$1" "$wine32" "$1"
    printf '%s\n' "${loader[@]}"
}

command=${1:-}
shift || true
case $command in
    session) session "$@" ;;
    run) run "$@" ;;
    cmd) cmd_script "$@" ;;
    loader) print_loader "$@" ;;
    x86-namespace) x86_namespace "$@" ;;
    setup-prefix) setup_prefix ;;
    *) die "usage: cmake/wine.sh session COMMAND... | run EXE [ARG...] | cmd SCRIPT [ARG...] | loader EXE" ;;
esac
