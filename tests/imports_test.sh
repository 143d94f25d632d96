#!/usr/bin/env bash
# Usage: tests/imports_test.sh OBJDUMP EXE
# Checks the import table of a pebits.exe: system DLLs only (KERNEL32 and msvcrt), and none of
# the functions that Windows 7 lacks without KB2533623, which the loader would refuse the whole
# exe for; pebits looks those up at run time instead.
set -euo pipefail
objdump=$1 exe=$2
table=$("$objdump" -p "$exe")
dlls=$(grep -o 'DLL Name: .*' <<<"$table" | cut -d' ' -f3 | sort | tr '\n' ' ')
status=0
if [[ $dlls != "KERNEL32.dll msvcrt.dll " ]]; then
    echo "FAIL: $exe imports from: $dlls(want KERNEL32.dll msvcrt.dll)" >&2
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
