#!/usr/bin/env bash
# Usage: tests/imports_test.sh OBJDUMP EXE
# Checks the import table of a pebits.exe: system DLLs only (KERNEL32 and msvcrt for x64 and x86;
# for Arm64, whose Zig build links the Universal CRT, KERNEL32 and the UCRT's api-ms-win-crt-*
# DLLs, which every Windows 10 ships), and none of the functions that Windows 7 lacks without
# KB2533623, which the loader would refuse the whole exe for; pebits looks those up at run time.
set -euo pipefail
export LC_ALL=C
objdump=$1 exe=$2
source "$(dirname "$0")/../cmake/pe-fields.sh"
want="KERNEL32.dll msvcrt.dll "
if [[ $(pe_machine "$exe") == "$pe_machine_arm64" ]]; then
    want="KERNEL32.dll"
    for crt in environment heap math private runtime stdio string; do want+=" api-ms-win-crt-$crt-l1-1-0.dll"; done
    want+=" "
fi
table=$("$objdump" -p "$exe")
dlls=$(grep -o 'DLL Name: .*' <<<"$table" | cut -d' ' -f3 | sort | tr '\n' ' ')
status=0
if [[ $dlls != "$want" ]]; then
    echo "FAIL: $exe imports from: $dlls(want $want)" >&2
    status=1
fi
for function in SetDefaultDllDirectories AddDllDirectory RemoveDllDirectory; do
    if grep -qw "$function" <<<"$table"; then
        echo "FAIL: $exe imports $function" >&2
        status=1
    fi
done
((status == 0)) && echo "$exe imports from ${dlls% } only, none of the functions Windows 7 may lack"
exit "$status"
