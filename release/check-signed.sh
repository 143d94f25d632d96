#!/usr/bin/env bash
# Usage: release/check-signed.sh DRAFT_ZIP SIGNED_ZIP [REVISION]
# Before publishing: shows that SIGNED_ZIP, the maintainer's signed package (its detached
# signatures and its build record beside it, as the package step leaves them), is DRAFT_ZIP, the
# draft's unsigned zip that CI built, tested on Windows and checked, plus the signatures:
#   - the draft's build record (beside DRAFT_ZIP, as `gh release download` leaves it) and the
#     signed package's name the same Debian release and the same packages at the same versions,
#     so that the draft's record, which is published, is the record of the signed build too;
#     each difference is one FAIL line that names the package;
#   - the draft's exes are unsigned;
#   - release/check-release.sh, with DRAFT_ZIP as the rebuild, shows that each signed exe without
#     its signature is the draft's exe byte for byte, and the draft's exe with the detached
#     signature the signed one; README.txt, LICENSE.txt and SHA256SUMS as there. REVISION
#     (HEAD when not given) gives README.txt's templates.
set -euo pipefail
source "$(dirname "$0")/usage.sh"
if (($# < 2 || $# > 3)); then
    usage
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fail.sh"
source "$here/names.sh"
draft=$(realpath "$1") signed=$(realpath "$2") revision=${3:-HEAD}
version=$(release_version "$signed") || exit 2
release_names "$version"
[[ $(basename "$draft") == "$package.zip" ]] || { fail "the draft's zip is $(basename "$draft"), not $package.zip"; exit 1; }
work=$(mktemp -d)
on_exit 'rm -rf "$work"'

# The two records, line by line (their first line names the version only).
draft_record=$(dirname "$draft")/$buildinfo signed_record=$(dirname "$signed")/$buildinfo
for record in "$draft_record" "$signed_record"; do
    [[ -f $record ]] || { fail "no $buildinfo beside $(dirname "$record")/$package.zip"; exit 1; }
done
records() { sed '1d; /^#/d; /^$/d; s/: /\x01/' "$1" | LC_ALL=C sort; }
LC_ALL=C join -t $'\x01' -a 1 -a 2 -e none -o 0,1.2,2.2 <(records "$draft_record") <(records "$signed_record") |
    while IFS=$'\x01' read -r name built signed_with; do
        [[ $built == "$signed_with" ]] ||
            echo "the signed zip was built with $name $signed_with, the draft's with $name $built"
    done >"$work/differences"
while IFS= read -r line; do fail "$line"; done <"$work/differences"
if [[ -s $work/differences ]]; then
    echo "check-signed: the signed zip is not from the draft's toolchain: build it where the packages are the draft's (release/buildinfo.sh compare $draft_record)" >&2
    exit 1
fi
echo "check-signed: $buildinfo: the draft's and the signed build's are the same"

# The draft's exes are CI's unsigned build.
unzip -q "$draft" -d "$work/draft"
for arch in x64 x86 arm64; do
    ! osslsigncode extract-signature -in "$work/draft/$package/pebits-$arch.exe" -out "$work/$arch.p7s" >/dev/null 2>&1 ||
        fail "the draft's pebits-$arch.exe is signed already: download the draft's files before uploading the signed zip"
done
((failures == 0)) || exit 1

"$here/check-release.sh" --rebuilt "$draft" "$signed" "$revision" ||
    { fail "$package.zip is not the draft's zip plus its signatures (the lines above say where)"; exit 1; }
echo "check-signed: $(basename "$signed") is the draft's $package.zip, the build that CI tested, plus its signatures"
