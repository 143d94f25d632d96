#!/usr/bin/env bash
# Usage: release/version-check.sh TAG [SOURCE_DIR]
# For a release tag vX.Y.Z: prints X.Y.Z when SOURCE_DIR (this checkout when not given) names the
# same version in CMakeLists.txt's project(pebits VERSION ...) and as CHANGELOG.md's newest entry,
# "## [X.Y.Z] - YYYY-MM-DD", dated, and CHANGELOG.md's "## [Unreleased]" section (if any) holds
# no entries, whose changes would be left out of the release's notes. Otherwise says which of them
# differs and exits 1.
set -euo pipefail
source "$(dirname "$0")/usage.sh"
source "$(dirname "$0")/fail.sh"
if (($# < 1 || $# > 2)); then
    usage
fi
tag=$1
source=${2:-$(cd "$(dirname "$0")/.." && pwd)}
if [[ ! $tag =~ ^v([0-9]+\.[0-9]+\.[0-9]+)$ ]]; then
    fail "the tag '$tag' is not of the form vX.Y.Z"
    exit 1
fi
version=${BASH_REMATCH[1]}
project=$(sed -n 's/^project(pebits VERSION \([^ )]*\).*/\1/p' "$source/CMakeLists.txt" | head -1)
entry=$(grep -m1 -E '^## \[[0-9]+\.[0-9]+\.[0-9]+\]' "$source/CHANGELOG.md" || true)
# What stands between "## [Unreleased]" and the next "## " heading.
unreleased=$(awk '/^## / { inside = ($0 ~ /^## \[Unreleased\]/); next } inside && NF' "$source/CHANGELOG.md")
if [[ $project != "$version" ]]; then
    fail "the tag is $tag, but CMakeLists.txt has project(pebits VERSION ${project:-?})"
fi
if [[ ! $entry =~ ^'## ['"$version"'] - '[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]]; then
    fail "the tag is $tag, but CHANGELOG.md's newest entry is '${entry:-none}', not '## [$version] - YYYY-MM-DD'"
fi
if [[ -n $unreleased ]]; then
    fail "CHANGELOG.md's [Unreleased] has entries ($(wc -l <<<"$unreleased") lines): move them under '## [$version]', which the release's notes are made of"
fi
((failures == 0)) || exit 1
echo "version-check: $tag is CMakeLists.txt's version and CHANGELOG.md's newest entry, ${entry#\#\# }" >&2
echo "$version"
