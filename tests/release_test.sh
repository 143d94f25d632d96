#!/usr/bin/env bash
# Usage: tests/release_test.sh VERSION   (VERSION: CMakeLists.txt's, as CMake reads it)
# The release workflow's steps before and after check-release.sh: release/version-check.sh on
# this checkout and on small source folders made here, release/release-notes.sh on CHANGELOG.md
# and on a changelog made here, and what release/verify-release.sh refuses in a release's files
# before it builds anything. (verify-release.sh and check-release.sh on signed zips: tests/signing_test.sh.)
set -euo pipefail
cd "$(dirname "$0")/.."
version=$1
case_number=0
source tests/support/checks.sh

# SCRIPT ARG... | EXPECTED: passes printing EXPECTED when it starts with "=", else fails with a
# line that holds it.
expect() {
    local expected=$1 output status=0
    shift
    output=$("$@" 2>"$work/stderr") || status=$?
    if [[ $expected == =* ]]; then
        ((status == 0)) && [[ $output == "${expected#=}" ]] ||
            fail "$* gave status $status and '$output', not '${expected#=}': $(head -2 "$work/stderr")"
    elif ((status == 0)); then
        fail "$* passes, printing '$output'"
    else
        grep -qF -- "$expected" "$work/stderr" || fail "$*: not '$expected' in: $(head -3 "$work/stderr")"
    fi
}

# This checkout: its own version's tag passes, the next patch's does not.
next=${version%.*}.$((${version##*.} + 1))
expect "=$version" release/version-check.sh "v$version"
expect "the tag is v$next, but CMakeLists.txt has project(pebits VERSION $version)" release/version-check.sh "v$next"

# Source folders of one CMakeLists.txt line and a changelog whose Unreleased section comes first.
while IFS='|' read -r tag project entry expected; do
    folder=$work/source-$((++case_number))
    mkdir "$folder"
    echo "project(pebits VERSION $project DESCRIPTION \"x\" LANGUAGES CXX)" >"$folder/CMakeLists.txt"
    printf '# Changelog\n\n## [Unreleased]\n\n%s\n\n- a change\n\n## [1.0.0] - 2025-01-01\n' "$entry" >"$folder/CHANGELOG.md"
    expect "$expected" release/version-check.sh "$tag" "$folder"
done <<'EOF'
v1.2.3|1.2.3|## [1.2.3] - 2026-01-02|=1.2.3
v1.2.4|1.2.3|## [1.2.4] - 2026-01-02|but CMakeLists.txt has project(pebits VERSION 1.2.3)
v1.2.3|1.2.3|## [1.2.2] - 2026-01-02|CHANGELOG.md's newest entry is '## [1.2.2] - 2026-01-02'
v1.2.3|1.2.3|## [1.2.3]|CHANGELOG.md's newest entry is '## [1.2.3]', not
v1.2.3|1.2.3|## [1.2.3] - soon|CHANGELOG.md's newest entry is '## [1.2.3] - soon'
1.2.3|1.2.3|## [1.2.3] - 2026-01-02|the tag '1.2.3' is not of the form vX.Y.Z
v1.2|1.2|## [1.2] - 2026-01-02|the tag 'v1.2' is not of the form vX.Y.Z
v1.2.3-rc1|1.2.3|## [1.2.3] - 2026-01-02|the tag 'v1.2.3-rc1' is not of the form vX.Y.Z
EOF

# The notes: a version's section alone, between its heading and the next one or the link
# references, without the blank lines around it.
cat >"$work/CHANGELOG.md" <<'EOF'
# Changelog

## [Unreleased]

- not yet

## [1.10.0] - 2026-03-01

- the tenth

## [1.1.0] - 2026-02-01

Second.

### Fixed
- a fix


## [1.0.0] - 2026-01-01

### Added
- first

[1.1.0]: https://example.org/compare/v1.0.0...v1.1.0
[1.0.0]: https://example.org/releases/tag/v1.0.0
EOF
expect $'=Second.\n\n### Fixed\n- a fix' release/release-notes.sh 1.1.0 "$work/CHANGELOG.md"
expect $'=### Added\n- first' release/release-notes.sh 1.0.0 "$work/CHANGELOG.md"
expect "has no notes under '## [1.1]'" release/release-notes.sh 1.1 "$work/CHANGELOG.md"
expect "has no notes under '## [2.0.0]'" release/release-notes.sh 2.0.0 "$work/CHANGELOG.md"
# CHANGELOG.md's own: some lines, which stand there as they are, and no other version's heading.
if notes=$(release/release-notes.sh "$version" 2>"$work/stderr"); then
    [[ -n $notes && $(<CHANGELOG.md)$'\n' == *$'\n\n'"$notes"$'\n'* ]] || fail "the notes of $version are not a block of CHANGELOG.md: $notes"
    ! grep -q '^## ' <<<"$notes" || fail "the notes of $version hold a heading: $(grep '^## ' <<<"$notes")"
else
    fail "no notes of $version in CHANGELOG.md: $(cat "$work/stderr")"
fi

# A release's files: anything beside the zip and its two signatures, or no zip, is refused
# before any build. A right set goes on to check-release.sh, whose failure verify names.
name=pebits-0.0.0-windows
while IFS='|' read -r tag files expected; do
    folder=$work/release-$((++case_number))
    mkdir "$folder"
    for file in $files; do echo "not a zip" >"$folder/$file"; done
    expect "$expected" release/verify-release.sh "$tag" "$folder"
done <<EOF
v0.0.0|$name.zip $name-x64.exe.p7s $name-x86.exe.p7s setup.exe|v0.0.0's release holds setup.exe, which is neither $name.zip nor one of its signatures
v0.0.0|$name.zip .hidden|v0.0.0's release holds .hidden
v0.0.0|pebits-0.0.1-windows.zip|v0.0.0's release has no $name.zip
v0.0.0|$name-x64.exe.p7s $name-x86.exe.p7s|v0.0.0's release has no $name.zip
0.0.0|$name.zip|the tag '0.0.0' is not of the form vX.Y.Z
v0.0.0|$name.zip $name-x64.exe.p7s $name-x86.exe.p7s|$name.zip is not the build of v0.0.0 plus its signatures
EOF

((failures == 0)) || exit 1
echo "release_test: version-check, release-notes and verify-release's refusals checked"
