#!/usr/bin/env bash
# Usage: tests/install_test.sh BUILD_DIR VERSION
# `cmake --install` into a scratch prefix: the program lands in bin/ and runs, its manual page in
# share/man/man1/ with this version and its date in CHANGELOG.md, and nothing else is installed.
set -euo pipefail
build=$1 version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
[[ $installed == "./bin/pebits ./share/man/man1/pebits.1 " ]] || { echo "FAIL: installed: $installed" >&2; exit 1; }

# The installed program, on a file of each kind it tells apart.
printf 'MZ..PE\0\0\x64\x86' >"$prefix/x.dll"
printf 'notes' >"$prefix/n.exe"
report=$(cd "$prefix" && bin/pebits x.dll n.exe)
[[ $report == $'64ビット\nx.dll\n\n例外\nn.exe' ]] || { echo "FAIL: the installed pebits printed: $report" >&2; exit 1; }

page=$prefix/share/man/man1/pebits.1
# Its date is that of the changelog's entry for this version.
date=$(sed -n "s/^## \\[$version\\] - \\([0-9-]*\\)\$/\\1/p" "$(dirname "$0")/../CHANGELOG.md")
[[ -n $date ]] || { echo "FAIL: CHANGELOG.md has no dated entry for $version" >&2; exit 1; }
[[ $(head -1 "$page") == ".TH PEBITS 1 $date \"pebits $version\" "* ]] ||
    { echo "FAIL: the manual page is not of version $version of $date: $(head -1 "$page")" >&2; exit 1; }
if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    [[ -z $warnings ]] || { echo "FAIL: groff warns about the manual page: $warnings" >&2; exit 1; }
fi
echo "installed bin/pebits and share/man/man1/pebits.1 ($version)"
