#!/usr/bin/env bash
# Usage: tests/packages_test.sh   As root (the command's install takes it).
# `release/packages.sh install [PACKAGE...]` as a user types it, with dpkg-query, dpkg and
# apt-get stood in for and the release files read from a root folder of the test's own
# (PEBITS_SYSTEM_ROOT), so that nothing of the machine is installed or changed: on Debian 13 it
# installs what is missing, adding the i386 architecture for an i386 package, and writes no apt
# source; it does nothing when all is installed; elsewhere it refuses to install, changing
# nothing. Also which release files tell Debian 13, and that sourcing the file only sets
# variables. It needs no namespace or mount, so it runs in a container as Docker starts one.
set -euo pipefail
cd "$(dirname "$0")/.."
((EUID == 0)) || { echo "packages_test.sh: runs as root, as release/packages.sh install does" >&2; exit 1; }
source tests/support/checks.sh
source release/packages.sh

# The stand-ins log each call to $work/calls; dpkg-query reports the packages of
# $work/installed (NAME VERSION lines) as installed, dpkg the architectures of $work/foreign.
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
echo "dpkg-query $*" >>"$STUBS/calls"
for name; do :; done
version=$(awk -v name="$name" '$1 == name { print $2; found = 1 } END { exit !found }' "$STUBS/installed") || exit 1
printf 'install ok installed %s' "$version"
STUB
cat >"$work/bin/dpkg" <<'STUB'
#!/bin/sh
echo "dpkg $*" >>"$STUBS/calls"
[ "$1" != --print-foreign-architectures ] || cat "$STUBS/foreign"
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$STUBS/calls"
STUB
chmod +x "$work/bin/"*
export STUBS=$work PATH=$work/bin:$PATH
# The release files, as each case makes them, in a root with an empty apt folder; the machine's
# own apt folder as it was, to show that no case wrote there either.
export PEBITS_SYSTEM_ROOT=$work/root
mkdir -p "$PEBITS_SYSTEM_ROOT/etc/apt"
apt_folder() { find /etc/apt -printf '%p %y %s %T@\n' 2>/dev/null | sort; }
apt_before=$(apt_folder)
# release OS_RELEASE DEBIAN_VERSION: the contents of etc/os-release and etc/debian_version.
release() {
    printf '%s' "$1" >"$PEBITS_SYSTEM_ROOT/etc/os-release"
    printf '%s\n' "$2" >"$PEBITS_SYSTEM_ROOT/etc/debian_version"
}
trixie='PRETTY_NAME="Debian GNU/Linux 13 (trixie)"
ID=debian
VERSION_ID="13"
VERSION_CODENAME=trixie'
twelve='PRETTY_NAME="Debian GNU/Linux 12 (this one)"
ID=debian
VERSION_ID="12"'

# Which files tell Debian 13: os-release's VERSION_ID where it has one, else debian_version.
while IFS='|' read -r id version_id debian_version expected; do
    release "${id:+ID=$id
}${version_id:+VERSION_ID=\"$version_id\"
}" "$debian_version"
    got=no
    ! debian_13 || got=yes
    [[ $got == "$expected" ]] || fail "ID=$id VERSION_ID=$version_id debian_version $debian_version: Debian 13 $got"
done <<'CASES'
debian|13|13.2|yes
debian|13|12.9|yes
debian|12|13.2|no
debian|14|13.2|no
debian||13.2|yes
debian||trixie/sid|no
||13.1|yes
||12.12|no
ubuntu|24.04|trixie/sid|no
CASES

# Every Windows build package installed (NAME 1.0), and those of $work/extra.
installed() {
    printf '%s 1.0\n' "${windows_build_packages[@]}" >"$work/installed"
    printf '%s\n' "$@" >>"$work/installed"
}
# release/packages.sh ARG...: its status, output and calls in $status, $output and $calls.
run() {
    : >"$work/calls"
    status=0
    output=$(release/packages.sh "$@" 2>&1) || status=$?
    calls=$(grep -v '^dpkg-query' "$work/calls" || true)
}
: >"$work/foreign"
release "$trixie" 13.2

# All installed: nothing to do, and no apt-get update.
installed "g++ 14.2.0-19"
run install g++
[[ $status == 0 && -z $output && -z $calls ]] || fail "all installed: status $status, output '$output', calls: $calls"

# Missing ones, osslsigncode among them, installed as named, from the machine's own sources;
# an i386 one adds the architecture before the lists are fetched.
installed
sed -i '/^osslsigncode /d' "$work/installed"
run install wine32:i386 g++ g++
[[ $status == 0 && $calls == "dpkg --print-foreign-architectures
dpkg --add-architecture i386
apt-get update -q
apt-get install -y -q --no-install-recommends osslsigncode wine32:i386 g++" ]] ||
    fail "missing ones: status $status, calls: $calls"
# The architecture there already; a package at another version than the one named.
echo i386 >"$work/foreign"
installed "strace 6.13"
run install wine32:i386 strace=6.14 strace=6.13
[[ $status == 0 && $calls == "dpkg --print-foreign-architectures
apt-get update -q
apt-get install -y -q --no-install-recommends wine32:i386 strace=6.14" ]] || fail "another version: status $status, calls: $calls"

# Elsewhere: one line that says what this is and where the suite runs, and nothing changed;
# nothing to say when all is installed.
release "$twelve" 12.12
installed
run install strace
[[ $status == 1 && $output == "packages.sh: installs Debian 13's packages, and this is Debian GNU/Linux 12 (this one): tools/fresh-root.sh runs a command in a fresh Debian 13 root" && -z $calls ]] ||
    fail "Debian 12: status $status, output '$output', calls: $calls"
installed "strace 6.1"
run install strace
[[ $status == 0 && -z $output && -z $calls ]] || fail "Debian 12, all installed: status $status, output '$output', calls: $calls"

# No apt source or setting was written by any case, in the root or on the machine.
[[ -z $(find "$PEBITS_SYSTEM_ROOT/etc/apt" -mindepth 1) ]] ||
    fail "written in the root's etc/apt: $(find "$PEBITS_SYSTEM_ROOT/etc/apt" -mindepth 1)"
[[ $(apt_folder) == "$apt_before" ]] || fail "/etc/apt changed: $(diff <(echo "$apt_before") <(apt_folder))"

# And a usage line for anything but install.
run instal
[[ $status == 2 && $output == "usage: release/packages.sh install [PACKAGE...]" && -z $calls ]] || fail "instal: status $status, '$output'"

# Sourced (as ./test does; here with arguments of its own), it only sets variables.
: >"$work/calls"
output=$(bash -c 'set -euo pipefail; source release/packages.sh install x; echo "${#windows_build_packages[@]}"' 2>&1) || fail "sourcing fails: $output"
[[ $output == "${#windows_build_packages[@]}" && ! -s $work/calls ]] ||
    fail "sourcing printed '$output', called: $(cat "$work/calls")"

((failures == 0)) || exit 1
echo "release/packages.sh install: on Debian 13 installs what is missing and writes no apt source, does nothing when all is there, elsewhere refuses"
