#!/usr/bin/env bash
# The Debian 13 packages that build the Windows download and check a release, named once for
# ./test and the workflows.
#
#   source release/packages.sh                 Sets the variables below and defines the functions;
#                                              nothing else.
#   release/packages.sh install [PACKAGE...]   As root, on Debian 13: installs the Windows build's
#                                              packages and each PACKAGE (NAME, NAME:i386 or
#                                              NAME=VERSION) from the apt sources the machine has,
#                                              adding the i386 architecture for an i386 one; it
#                                              writes no apt source. Does nothing, not even an
#                                              apt-get update, when all are installed. Refuses,
#                                              changing nothing, where something is missing on
#                                              another system than Debian 13. Then installs
#                                              the arm64 build's Zig (release/zig.sh install:
#                                              PyPI's ziglang, pinned, in build/zig-venv).
#
# PEBITS_SYSTEM_ROOT (default /) is the root whose etc/os-release and etc/debian_version tell the
# release, so that a test can show another one without touching the machine's.

# The Windows build (the presets configure the tests too, hence googletest), the zip, its
# SOURCE_DATE_EPOCH (the commit's time, from git) and its check; the virtual environment of the
# arm64 build's Zig.
windows_build_packages=(cmake make googletest g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
    binutils-mingw-w64 zip unzip git osslsigncode python3-venv)

# debian_13: whether this machine is Debian 13: os-release's VERSION_ID where it gives one,
# else debian_version's 13.x.
debian_13() {
    local release
    release=$(. "${PEBITS_SYSTEM_ROOT:-}/etc/os-release" 2>/dev/null && echo "${ID:-}:${VERSION_ID:-}") || release=
    [[ $release != debian:?* ]] || { [[ $release == debian:13 ]]; return; }
    [[ $(cat "${PEBITS_SYSTEM_ROOT:-}/etc/debian_version" 2>/dev/null) == 13.* ]]
}

# missing_packages PACKAGE...: each PACKAGE not installed (or, NAME=VERSION, at another version),
# one a line, each once.
missing_packages() {
    local package name version status seen=" "
    for package in "$@"; do
        [[ $seen != *" $package "* ]] || continue
        seen+="$package "
        name=${package%%=*}
        version=${package#"$name"}
        status=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null) || status=
        if [[ -z $version ]]; then
            [[ $status == "install ok installed "* ]] || echo "$package"
        else
            [[ $status == "install ok installed ${version#=}" ]] || echo "$package"
        fi
    done
}

# install_packages PACKAGE...: installs, as root, each PACKAGE that is missing, from the machine's
# apt sources; nothing when none is.
install_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    ((${#missing[@]})) || return 0
    if ((EUID != 0)); then
        echo "packages.sh: installing ${missing[*]} takes root" >&2
        return 1
    fi
    # An i386 package needs the architecture before the package lists are fetched.
    if [[ " ${missing[*]} " == *:i386[\ =]* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386 || return
    fi
    apt-get update -q || return
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -euo pipefail
    case ${1:-} in
        install)
            shift
            # Elsewhere apt would bring another release's versions (another osslsigncode among them).
            if ! debian_13 && [[ -n $(missing_packages "${windows_build_packages[@]}" "$@") ]]; then
                echo "packages.sh: installs Debian 13's packages, and this is $(. "${PEBITS_SYSTEM_ROOT:-}/etc/os-release" 2>/dev/null && echo "$PRETTY_NAME" || echo "no Debian 13"): tools/fresh-root.sh runs a command in a fresh Debian 13 root" >&2
                exit 1
            fi
            install_packages "${windows_build_packages[@]}" "$@"
            "$(dirname "${BASH_SOURCE[0]}")/zig.sh" install
            ;;
        *)
            echo "usage: release/packages.sh install [PACKAGE...]" >&2
            exit 2
            ;;
    esac
fi
