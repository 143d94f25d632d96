#!/usr/bin/env bash
# Usage: tests/packages_test.sh
# `release/packages.sh install [PACKAGE...]` as a user types it, on apt sources made here (apt
# finds them through APT_CONFIG) and with dpkg-query, dpkg and apt-get stood in for, so that
# nothing of this machine is installed or changed: what it installs, the bookworm-backports
# source it adds from each form of sources, the i386 architecture, and that it does nothing when
# all is installed. Also that sourcing the file only sets variables.
set -euo pipefail
cd "$(dirname "$0")/.."
# The command needs root; a user namespace gives it that here without touching the machine.
((EUID == 0)) || exec unshare --user --map-root-user "$0" "$@"
source tests/support/checks.sh
source release/packages.sh

# The stand-ins log each call to $work/calls; dpkg-query reports the packages of
# $work/installed (NAME VERSION lines) as installed, dpkg the architectures of $work/foreign.
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
echo "dpkg-query $*" >>"$STUBS/calls"
for name; do :; done
version=$(awk -v name="$name" '$1 == name { print $2; found = 1 } END { exit !found }' "$STUBS/installed") || exit 1
printf 'install ok installed %s' "$version"
EOF
cat >"$work/bin/dpkg" <<'EOF'
#!/bin/sh
echo "dpkg $*" >>"$STUBS/calls"
[ "$1" != --print-foreign-architectures ] || cat "$STUBS/foreign"
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$STUBS/calls"
EOF
chmod +x "$work/bin/"*
export STUBS=$work PATH=$work/bin:$PATH APT_CONFIG=$work/apt.conf
echo "Dir::Etc \"$work/etc/apt\";" >"$APT_CONFIG"
parts=$work/etc/apt/sources.list.d
mkdir -p "$parts" "$work/etc/apt/apt.conf.d"

# Every Windows build package installed, osslsigncode at $1 (none when empty).
installed() {
    printf '%s 1.0\n' "${windows_build_packages[@]}" | grep -v '^osslsigncode ' >"$work/installed"
    [[ -z $1 ]] || echo "osslsigncode $1" >>"$work/installed"
}
# release/packages.sh ARG...: its status, output and calls in $status, $output and $calls.
run() {
    : >"$work/calls"
    status=0
    output=$(release/packages.sh "$@" 2>&1) || status=$?
    calls=$(grep -v '^dpkg-query' "$work/calls" || true)
}
pinned="osslsigncode=$osslsigncode_version"
: >"$work/foreign"

# All installed at the named versions: nothing to do, and no apt-get update.
installed "$osslsigncode_version"
run install
[[ $status == 0 && -z $output && -z $calls ]] || fail "all installed: status $status, output '$output', calls: $calls"
[[ -z $(ls "$parts") ]] || fail "all installed: a source was added: $(ls "$parts")"

# Sources in each form: the backports source comes from the entry for bookworm (its mirror and
# keyring), not from a disabled one, a deb-src one or another suite's.
cat >"$work/debian.sources" <<'EOF'
# A mirror that is switched off.
Types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://src.example/debian
Suites: bookworm
Components: main

Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
# the mirror
URIs: http://mirror.example/debian
Suites: bookworm
 bookworm-updates
Components: main
Signed-By: /etc/apt/keyrings/mirror.gpg
EOF
cat >"$work/sources.list" <<'EOF'
deb http://security.example/debian-security bookworm-security main
# deb http://commented.example/debian bookworm main
deb-src http://src.example/debian bookworm main
deb [ arch=amd64 signed-by=/etc/apt/keyrings/one-line.gpg ] http://one-line.example/debian bookworm main
EOF
while IFS='|' read -r form file destination mirror keyring; do
    rm -rf "$parts" "$work/etc/apt/sources.list"
    mkdir -p "$parts"
    cp "$work/$file" "$work/etc/apt/$destination"
    installed 2.5-4
    run install strace
    expected="Types: deb
URIs: $mirror
Suites: bookworm-backports
Components: main
Signed-By: $keyring"
    [[ $status == 0 ]] || fail "$form: status $status: $output"
    [[ $(cat "$parts/bookworm-backports.sources" 2>&1) == "$expected" ]] ||
        fail "$form: the source added is: $(cat "$parts/bookworm-backports.sources" 2>&1)"
    [[ $calls == "apt-get update -q
apt-get install -y -q --no-install-recommends $pinned strace" ]] || fail "$form: calls: $calls"
done <<'EOF'
deb822|debian.sources|sources.list.d/debian.sources|http://mirror.example/debian|/etc/apt/keyrings/mirror.gpg
sources.list|sources.list|sources.list|http://one-line.example/debian|/etc/apt/keyrings/one-line.gpg
a .list file|sources.list|sources.list.d/mirror.list|http://one-line.example/debian|/etc/apt/keyrings/one-line.gpg
EOF

# A source that names bookworm-backports already is used as it is; a package missing, an i386
# one, adds the architecture before the lists are fetched; the right osslsigncode stays.
rm -rf "$parts" "$work/etc/apt/sources.list"
mkdir -p "$parts"
printf 'deb http://mirror.example/debian bookworm main\ndeb http://mirror.example/debian bookworm-backports main\n' >"$parts/debian.list"
installed "$osslsigncode_version"
run install wine32:i386 g++
[[ $status == 0 && ! -e $parts/bookworm-backports.sources ]] || fail "backports there: status $status, sources: $(ls "$parts")"
[[ $calls == "dpkg --print-foreign-architectures
dpkg --add-architecture i386
apt-get update -q
apt-get install -y -q --no-install-recommends wine32:i386 g++" ]] || fail "i386: calls: $calls"
# Another osslsigncode than the named one is replaced by it, from that source.
installed 2.10-1
echo i386 >"$work/foreign"
run install
[[ $status == 0 && $calls == *"apt-get install -y -q --no-install-recommends $pinned" ]] || fail "osslsigncode 2.10: status $status, calls: $calls"

# No source for bookworm: one line that says so, and nothing fetched.
rm -f "$parts/debian.list"
echo 'deb http://mirror.example/ubuntu noble main' >"$parts/ubuntu.list"
installed ""
run install
[[ $status != 0 && $output == "packages.sh: no apt source of this machine names bookworm" && -z $calls ]] ||
    fail "no bookworm source: status $status, output '$output', calls: $calls"
# And a usage line for anything but install.
run instal
[[ $status == 2 && $output == "usage: release/packages.sh install [PACKAGE...]" && -z $calls ]] || fail "instal: status $status, '$output'"

# Sourced (as check-release.sh does, with arguments of its own), it only sets variables.
: >"$work/calls"
output=$(bash -c 'set -euo pipefail; source release/packages.sh install x; echo "$osslsigncode_version ${#windows_build_packages[@]}"' 2>&1) || fail "sourcing fails: $output"
[[ $output == "$osslsigncode_version ${#windows_build_packages[@]}" && ! -s $work/calls ]] ||
    fail "sourcing printed '$output', called: $(cat "$work/calls")"

((failures == 0)) || exit 1
echo "release/packages.sh install: installs, adds bookworm-backports from each form of sources, does nothing when all is there"
