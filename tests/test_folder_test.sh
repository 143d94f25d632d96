#!/usr/bin/env bash
# Usage: tests/test_folder_test.sh RUN_WINDOWS_TESTS_CMD PEBITS_EXE STANDIN_EXE
# Runs the test folder's script under Wine (cmake/wine.sh cmd) in a folder whose test programs
# are stand-ins (test_folder_standin.cpp): a program counts as passed only when its run went to
# its end and passed, never by its exit status alone, and each other one is named as failed; a
# skipped case fails its program with CI=true and is named, and without CI it is named too.
set -euo pipefail
script=$1 pebits=$2 standin=$3
source=$(cd "$(dirname "$0")/.." && pwd)
source "$source/tests/support/checks.sh"
folder="$work/a test folder"
mkdir "$folder"
cp "$script" "$pebits" "$folder/"
for program in unit_tests user32_test boxes_test; do
    cp "$standin" "$folder/$program.exe"
done
mkdir "$folder/dll-search"
cp "$standin" "$folder/dll-search/dll_search_test.exe"

# Where wine.sh cannot run the folder's programs, its one line and status (77: skipped) alone.
"$source/cmake/wine.sh" loader "$pebits" >/dev/null || exit

# check WHAT MODE STATUS TEXT...: runs the script (MODE: "" or nodesktop) with the environment
# of the call, and checks its exit status and that its output holds each TEXT.
check() {
    local what=$1 mode=$2 want=$3 status=0 text
    shift 3
    "$source/cmake/wine.sh" cmd "$folder/run-windows-tests.cmd" ${mode:+"$mode"} >"$work/out" 2>&1 || status=$?
    tr -d '\r' <"$work/out" >"$work/$what.log"
    ((status == want)) || fail "$what: exit status $status, not $want"
    for text in "$@"; do
        grep -qF -- "$text" "$work/$what.log" ||
            fail "$what: no '$text' in: $(grep '^==' "$work/$what.log" | tr '\n' ' ')"
    done
}

PEBITS_STANDIN_unit_tests=passes PEBITS_STANDIN_dll_search_test=passes PEBITS_STANDIN_user32_test=passes \
    PEBITS_STANDIN_boxes_test=passes \
    check all-pass "" 0 "== unit_tests.exe: passed" "== dll-search\dll_search_test.exe: passed" \
    "== user32_test.exe: passed" "== boxes_test.exe: passed" "== run-windows-tests: 4 passed, 0 failed"
# The reports of the run above are still there: they must not stand for these runs.
# Ended from outside with status 0 or by taskkill /f (status 1 on Windows), or exited 0 unrun.
PEBITS_STANDIN_unit_tests=passes PEBITS_STANDIN_dll_search_test=ended PEBITS_STANDIN_user32_test=exits \
    PEBITS_STANDIN_boxes_test=killed \
    check unfinished "" 1 "== unit_tests.exe: passed" "== dll-search\dll_search_test.exe: FAILED, its run did not finish" \
    "== user32_test.exe: FAILED, its run did not finish" "== boxes_test.exe: FAILED, exit status 1" \
    "== run-windows-tests: 1 passed, 3 failed"
PEBITS_STANDIN_unit_tests=fails PEBITS_STANDIN_dll_search_test=passes \
    check failed-with-0 nodesktop 1 "== unit_tests.exe: FAILED, exit status 0, but failures in its report" \
    "== run-windows-tests: 1 passed, 1 failed"
PEBITS_STANDIN_unit_tests=passes PEBITS_STANDIN_dll_search_test=passes GTEST_FILTER=NoSuchTest.* \
    check no-test nodesktop 1 "== unit_tests.exe: FAILED, it ran no test" \
    "== dll-search\dll_search_test.exe: FAILED, it ran no test" "== run-windows-tests: 0 passed, 2 failed"
PEBITS_STANDIN_unit_tests=skips PEBITS_STANDIN_dll_search_test=passes CI=true \
    check skipped-ci nodesktop 1 "== unit_tests.exe: FAILED, cases were skipped" 'name="SkipsWhenTold"' \
    "== run-windows-tests: 1 passed, 1 failed"
PEBITS_STANDIN_unit_tests=skips PEBITS_STANDIN_dll_search_test=passes CI= \
    check skipped-here nodesktop 0 "== unit_tests.exe: passed, WARNING: cases were skipped" 'name="SkipsWhenTold"' \
    "== run-windows-tests: 2 passed, 0 failed"

((failures == 0)) || exit 1
echo "test_folder_test: a program that ran to its end and passed passed; every other one was named failed"
