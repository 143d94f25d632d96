#!/usr/bin/env bash
# Usage: tests/resources_test.sh EXE VERSION
# Checks, with icoutils' wrestool, that EXE carries its application manifest (resource type 24,
# id 1) with what pebits asks of Windows, and a VERSIONINFO (type 16, id 1) of VERSION (x.y.z).
set -euo pipefail
exe=$1 version=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

resources=$(wrestool -l "$exe")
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
fi

((failures == 0)) || exit 1
echo "manifest and VERSIONINFO $version embedded in $exe"
