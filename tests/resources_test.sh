#!/usr/bin/env bash
# Usage: tests/resources_test.sh EXE VERSION
# Checks, with icoutils' wrestool and icotool, that EXE carries its icon as its first icon group
# (type 14) in the sizes Windows asks for, the 256 px one PNG-compressed; its application manifest
# (type 24, id 1) with what pebits asks of Windows; and a VERSIONINFO (type 16, id 1) of VERSION.
set -euo pipefail
exe=$1 version=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

resources=$(wrestool -l "$exe")

# The first icon group is the one Explorer shows; it must be pebits' own, in every size.
group=$(grep -m1 -- '--type=14 ' <<<"$resources" | grep -o -- '--name=[^ ]*' || true)
if [[ -z $group ]]; then
    fail "no icon group (type 14) in: $resources"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    wrestool -x --type=14 "$group" -o "$work/group.ico" "$exe"
    listing=$(icotool -l "$work/group.ico")
    sizes=$(grep -o -- '--width=[0-9]*' <<<"$listing" | cut -d= -f2 | sort -n | tr '\n' ' ')
    [[ $sizes == "16 20 24 32 40 48 64 256 " ]] || fail "icon sizes are '$sizes', not 16 20 24 32 40 48 64 256"
    grep -v -- '--width=256 ' <<<"$listing" | grep -v -- '--bit-depth=32 ' | grep -q . &&
        fail "icon images other than the 256 px one are not all 32-bit: $listing"
    # The 256 px image (width 0 in its directory entry) is stored as a PNG.
    ico=$work/group.ico
    byte() { od -An -t "u$1" -j "$2" -N "$1" "$ico" | tr -d ' '; }
    magic=""
    for ((i = 0; i < $(byte 2 4); i++)); do
        entry=$((6 + 16 * i))
        ((width = $(byte 1 "$entry"))) || magic=$(od -An -t x1 -j "$(byte 4 $((entry + 12)))" -N 8 "$ico" | tr -d ' \n')
    done
    [[ $magic == 89504e470d0a1a0a ]] || fail "the 256 px icon is not PNG-compressed"
    # Every image is the one of the source tree's app/pebits.ico, pixel for pixel.
    mkdir "$work/exe" "$work/source"
    cp "$(dirname "$0")/../app/pebits.ico" "$work/source/group.ico"
    icotool -x -o "$work/exe" "$ico"
    icotool -x -o "$work/source" "$work/source/group.ico"
    rm "$work/source/group.ico"
    [[ $(ls "$work/exe" | wc -l) == 8 ]] && diff -r "$work/exe" "$work/source" >/dev/null ||
        fail "the icon's images differ from app/pebits.ico's"
fi
grep -q -- '--type=24 --name=1 ' <<<"$resources" || fail "no manifest (type 24, id 1) in: $resources"
grep -q -- '--type=16 --name=1 ' <<<"$resources" || fail "no VERSIONINFO (type 16, id 1) in: $resources"

# The manifest, its whitespace squeezed so that a wrapped attribute still matches.
manifest=$(wrestool -x --raw --type=24 --name=1 "$exe" | tr -s ' \n\r\t' ' ')
for wanted in \
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
    'publicKeyToken="6595b64144ccf1df"' \
    'requestedExecutionLevel level="asInvoker"' \
    '/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>' \
    '/SMI/2005/WindowsSettings">true/pm</dpiAware>' \
    '/SMI/2016/WindowsSettings">true</longPathAware>' \
    'supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"' \
    'supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"' \
    'supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"' \
    'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"' \
    "name=\"pebits\" version=\"$version.0\""; do
    grep -qF -- "$wanted" <<<"$manifest" || fail "manifest lacks: $wanted"
done

# VS_FIXEDFILEINFO: its signature 0xFEEF04BD, the structure version, then the file version as
# (major << 16 | minor) and (patch << 16 | 0), little-endian.
hex=" $(wrestool -x --raw --type=16 --name=1 "$exe" | od -An -v -t x1 | tr -s ' \n' ' ')"
rest=${hex#* bd 04 ef fe }
if [[ $rest == "$hex" ]]; then
    fail "no VS_FIXEDFILEINFO in the VERSIONINFO"
else
    read -r -a b <<<"$rest"
    fixed="$((16#${b[7]}${b[6]})).$((16#${b[5]}${b[4]})).$((16#${b[11]}${b[10]})).$((16#${b[9]}${b[8]}))"
    [[ $fixed == "$version.0" ]] || fail "VERSIONINFO's file version is $fixed, not $version.0"
    # The strings are UTF-16: without their zero bytes, each name runs into its value.
    strings=$(wrestool -x --raw --type=16 --name=1 "$exe" | tr -d '\0')
    for name in FileVersion ProductVersion; do
        grep -qaF "$name$version" <<<"$strings" || fail "VERSIONINFO's $name is not $version"
    done
    copyright=$(grep -m1 '^Copyright ' "$(dirname "$0")/../LICENSE")
    grep -qaF "LegalCopyright$copyright. MIT License." <<<"$strings" || fail "VERSIONINFO's LegalCopyright is not LICENSE's '$copyright'"

fi

((failures == 0)) || exit 1
echo "icon, manifest and VERSIONINFO $version embedded in $exe"
