#!/usr/bin/env bash
# Usage: tools/summary.sh STATUS SECONDS   ./test's last word, in the source folder: STATUS and
# SECONDS are the run's exit status so far and its length.
# Prints the time of each part that ran (build/.test-times: "PART SECONDS [failed]" lines), the
# counts of each preset's tests, and names every test that was skipped in this run (reports newer
# than build/.test-started): ctest's (skipped, not run or disabled), GoogleTest cases inside the
# Windows test programs, and wine.sh's SKIPPED lines; then each line of build/.test-not-run (a
# suite that cannot run on this machine, and why), counted neither passed nor skipped. A skipped
# test has not passed: it is not counted so, it is a WARNING, and with CI=true a failure, since
# on a CI machine a skipped suite is a suite that did not run.
# Exit status: STATUS; 1 when STATUS is 0 but CI=true and a test was skipped.
set -uo pipefail
status=$1 seconds=$2
started=build/.test-started

echo "== summary"
if [[ -s build/.test-times && build/.test-times -nt $started ]]; then
    while read -r part took failed; do
        printf '%-12s %5d s%s\n' "$part" "$took" "${failed:+ ($failed)}"
    done <build/.test-times
fi
printf '%-12s %5d s\n' "in all" "$seconds"
[[ ! build/actionlint/result -nt $started ]] || cat build/actionlint/result

skipped=()
for preset in native linux-arm64 win64 win32 win-arm64 asan fuzz; do
    junit=build/$preset/ctest-junit.xml
    [[ -s $junit && $junit -nt $started ]] || continue
    # ctest's counts, by each test's status: "run" passed, "fail" failed, and "notrun" (skipped,
    # or its program missing) and "disabled" (the DISABLED property) are skips, not passes.
    printf '%-7s ctest: %d passed, %d failed, %d skipped' "$preset" \
        "$(grep -oE '<testcase [^>]* status="run"' "$junit" | wc -l)" \
        "$(grep -oE '<testcase [^>]* status="fail"' "$junit" | wc -l)" \
        "$(grep -oE '<testcase [^>]* status="(notrun|disabled)"' "$junit" | wc -l)"
    while read -r name; do
        [[ -z $name ]] || skipped+=("$preset: $name")
    done < <(grep -oE '<testcase name="[^"]*"[^>]* status="(notrun|disabled)"' "$junit" |
        sed -E 's/^<testcase name="([^"]*)".*/\1/; s/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&amp;/\&/g')
    log=build/$preset/Testing/Temporary/LastTest.log
    if [[ $preset == win* && -s $log && $log -nt $started ]]; then
        # A Windows test program holds many GoogleTest cases; count them too.
        printf '; GoogleTest cases in them: %d passed, %d failed, %d skipped' \
            "$(grep -cE '^\[ +OK \] [^ ]+\.[^ ]+ \(' "$log")" \
            "$(grep -cE '^\[  FAILED  \] [^ ]+\.[^ ]+ \(' "$log")" \
            "$(grep -cE '^\[  SKIPPED \] [^ ]+\.[^ ]+ \(' "$log")"
        while read -r line; do
            [[ -z $line ]] || skipped+=("$preset: $line")
        done < <(sed -nE 's/^\[  SKIPPED \] ([^ ]+\.[^ ]+) \(.*/GoogleTest case \1/p' "$log"
            grep -h 'wine.sh: SKIPPED' "$log" | sed 's/^[0-9]*: //' | sort -u)
    fi
    echo
done

# What could not run here at all: not a pass, and not a skip.
if [[ -s build/.test-not-run && build/.test-not-run -nt $started ]]; then
    echo "== not run on this machine (neither passed nor skipped):"
    sed 's/^/   /' build/.test-not-run
fi

# Last, where it is seen.
if ((${#skipped[@]})); then
    if [[ ${CI:-} == true ]]; then
        echo "== FAIL: ${#skipped[@]} tests were skipped, not run, and under CI that fails:"
        ((status != 0)) || status=1
    else
        echo "== WARNING: ${#skipped[@]} tests were skipped, not run:"
    fi
    printf '   %s\n' "${skipped[@]}"
fi
exit "$status"
