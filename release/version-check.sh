#!/usr/bin/env bash
# Usage: release/version-check.sh TAG [SOURCE_DIR]
# For a release tag vX.Y.Z: prints X.Y.Z when SOURCE_DIR (this checkout when not given) names the
# same version in CMakeLists.txt's project(pebits VERSION ...) and as CHANGELOG.md's newest entry,
# "## [X.Y.Z] - YYYY-MM-DD", dated. Otherwise says which of them differs and exits 1.
set -euo pipefail
if (($# < 1 || $# > 2)); then
    sed -n '2p' "$0" >&2
    exit 2
fi
tag=$1
source=${2:-$(cd "$(dirname "$0")/.." && pwd)}
if [[ ! $tag =~ ^v([0-9]+\.[0-9]+\.[0-9]+)$ ]]; then
    echo "version-check: FAIL: the tag '$tag' is not of the form vX.Y.Z" >&2
    exit 1
fi
version=${BASH_REMATCH[1]}
project=$(sed -n 's/^project(pebits VERSION \([^ )]*\).*/\1/p' "$source/CMakeLists.txt" | head -1)
entry=$(grep -m1 -E '^## \[[0-9]+\.[0-9]+\.[0-9]+\]' "$source/CHANGELOG.md" || true)
failures=0
if [[ $project != "$version" ]]; then
    echo "version-check: FAIL: the tag is $tag, but CMakeLists.txt has project(pebits VERSION ${project:-?})" >&2
    failures=$((failures + 1))
fi
if [[ ! $entry =~ ^'## ['"$version"'] - '[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]]; then
    echo "version-check: FAIL: the tag is $tag, but CHANGELOG.md's newest entry is '${entry:-none}', not '## [$version] - YYYY-MM-DD'" >&2
    failures=$((failures + 1))
fi
((failures == 0)) || exit 1
echo "version-check: $tag is CMakeLists.txt's version and CHANGELOG.md's newest entry, ${entry#\#\# }" >&2
echo "$version"
