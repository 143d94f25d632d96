#!/usr/bin/env bash
# Usage: release/manifests.sh TAG DOWNLOAD_DIR OUT_DIR
# Writes the package managers' manifests of the release TAG (vX.Y.Z) from its zip,
# DOWNLOAD_DIR/pebits-X.Y.Z-windows.zip, and from this checkout (which must be at that version):
#   OUT_DIR/winget/  the winget manifests, version, installer and defaultLocale, for
#                    microsoft/winget-pkgs: a portable zip, one installer per architecture;
#   OUT_DIR/bucket/pebits.json   the Scoop manifest, for this repository's bucket/.
# Both name the zip's download URL on GitHub and its SHA-256. The repository is GITHUB_REPOSITORY
# (OWNER/NAME, as a workflow has it), else the origin remote's GitHub URL. The winget identifier
# is PUBLISHER.NAME, PUBLISHER being PEBITS_WINGET_PUBLISHER where set (CI passes the repository
# variable WINGET_PUBLISHER), else the owner; winget allows 32 characters in each part, GitHub
# 39 in an owner, so a longer one is refused. Each file must pass
# its official JSON schema (release/manifests/schemas). Bad input, a manifest that fails its
# schema, or no repository: "manifests: FAIL: ..." lines and a non-zero exit. Needs node and npm
# (the validator's lock, release/manifests/package-lock.json, installed into build/manifests).
set -euo pipefail
source "$(dirname "$0")/usage.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
source "$here/fail.sh"
source "$here/names.sh"
source "$root/cmake/npm-lock.sh"
if (($# != 3)); then
    usage
fi
tag=$1 download=$2 out=$3
[[ $tag =~ ^v([0-9]+\.[0-9]+\.[0-9]+)$ ]] || { fail "the tag '$tag' is not of the form vX.Y.Z"; exit 1; }
version=${BASH_REMATCH[1]}
release_names "$version"
zip=$download/$package.zip

# The zip: the tag's, holding the three exes (cmake/package-windows.cmake names them).
if [[ ! -f $zip ]]; then
    others=()
    for file in "$download"/*.zip; do
        [[ -f $file ]] && release_version "$file" >/dev/null 2>&1 && others+=("$(basename "$file")")
    done
    ((${#others[@]} == 0)) || { fail "$tag is not the version of the zip in $download, ${others[*]}"; exit 1; }
    fail "$download holds no $package.zip"
    exit 1
fi
entries=$(unzip -Z1 "$zip") || { fail "$zip is not a zip that unzip can read"; exit 1; }
missing=()
for exe in pebits-x64.exe pebits-x86.exe pebits-arm64.exe; do
    grep -qxF "$package/$exe" <<<"$entries" || missing+=("$package/$exe")
done
((${#missing[@]} == 0)) || { fail "$zip holds no ${missing[*]}"; exit 1; }

# The repository, for the URLs.
repository=${GITHUB_REPOSITORY:-}
if [[ -z $repository ]]; then
    origin=$(git -C "$root" remote get-url origin 2>/dev/null) || origin=
    [[ $origin =~ github\.com[:/]([^/]+/[^/]+)$ ]] && repository=${BASH_REMATCH[1]%.git}
fi
[[ $repository =~ ^[A-Za-z0-9-]+/[A-Za-z0-9._-]+$ ]] ||
    { fail "no GitHub repository to name in the URLs: set GITHUB_REPOSITORY=OWNER/NAME, or give this checkout an origin remote on GitHub"; exit 1; }

# The identifier's first part, as winget's schema allows it (PackageIdentifier's pattern: 1 to
# 32 characters, none of . \ / : * ? " < > | white space or control characters).
publisher_id=${PEBITS_WINGET_PUBLISHER:-${repository%%/*}}
publisher_from="the owner of $repository"
[[ -z ${PEBITS_WINGET_PUBLISHER:-} ]] || publisher_from=PEBITS_WINGET_PUBLISHER
not_allowed='[.[:space:][:cntrl:]\/:*?"<>|]'
if [[ -z $publisher_id || ${#publisher_id} -gt 32 || $publisher_id =~ $not_allowed ]]; then
    fail "the winget publisher ID '$publisher_id' ($publisher_from) has ${#publisher_id} characters: winget takes 1 to 32, none of . \\ / : * ? \" < > | or spaces; set the repository variable WINGET_PUBLISHER to one that fits"
    exit 1
fi

# What this checkout says of the release: CMakeLists.txt's name and version, the date of
# CHANGELOG.md's entry, LICENSE's licence and holder, README.md's opening paragraph (as plain
# text: without Markdown's backticks).
name=$(sed -n 's/^project(\([a-z0-9]*\) VERSION .*/\1/p' "$root/CMakeLists.txt")
cmake_version=$(sed -n 's/^project([a-z0-9]* VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[[ $cmake_version == "$version" ]] || { fail "the tag is $tag, but this checkout's CMakeLists.txt has version $cmake_version"; exit 1; }
release_date=$(sed -n "s/^## \[${version//./\\.}\] - \([0-9-]*\)\$/\1/p" "$root/CHANGELOG.md")
[[ -n $release_date ]] || { fail "CHANGELOG.md has no entry '## [$version] - YYYY-MM-DD'"; exit 1; }
license=$(sed -n '1s/ License$//p' "$root/LICENSE")
publisher=$(sed -n 's/^Copyright (c) [0-9]* //p' "$root/LICENSE")
description=$(awk 'NR > 1 && NF { on = 1 } on && !NF { exit } on' "$root/README.md" | paste -sd ' ' | tr -d '`')
short_description=${description%%. *}.

# The validator and YAML writer at their locked versions.
modules=$root/build/manifests
npm_lock "$here/manifests" "$modules" ajv || { fail "npm ci of release/manifests/package-lock.json"; exit 1; }

rm -rf "$out/winget" "$out/bucket"
node "$here/manifests/write.cjs" "$modules" "$out" version="$version" tag="$tag" repository="$repository" publisherId="$publisher_id" \
    zip="$package.zip" folder="$package" sha256="$(sha256sum "$zip" | cut -d' ' -f1)" releaseDate="$release_date" \
    license="$license" publisher="$publisher" name="$name" shortDescription="$short_description" description="$description"
node "$here/manifests/check.cjs" "$modules" "$out" || { fail "the manifests in $out do not pass their schemas (above)"; exit 1; }
echo "manifests: $tag's winget manifests in $out/winget ($publisher_id.$name), its Scoop manifest in $out/bucket/$name.json, for $repository"
