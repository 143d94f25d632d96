#!/usr/bin/env bash
# Usage: release/release-notes.sh VERSION [CHANGELOG]
# Prints the section of VERSION in CHANGELOG (CHANGELOG.md of this checkout when not given):
# the lines after its "## [VERSION]" heading up to the next "## " heading or the link
# references at the end, without blank lines at either end. The notes of a release.
set -euo pipefail
source "$(dirname "$0")/usage.sh"
source "$(dirname "$0")/fail.sh"
if (($# < 1 || $# > 2)); then
    usage
fi
version=$1
changelog=${2:-$(cd "$(dirname "$0")/.." && pwd)/CHANGELOG.md}
notes=$(awk -v heading="## [$version]" '
    found && (/^## / || /^\[[^]]*\]: /) { exit }
    found { print }
    index($0, heading) == 1 { found = 1 }
' "$changelog" | sed -e '/./,$!d' | tac | sed -e '/./,$!d' | tac)
if [[ -z $notes ]]; then
    fail "$changelog has no notes under '## [$version]'"
    exit 1
fi
printf '%s\n' "$notes"
