#!/usr/bin/env bash
# Usage: release/verify-release.sh [--rebuilt UNSIGNED_ZIP] TAG FOLDER
# Checks the published release of TAG (vX.Y.Z), its files downloaded into FOLDER (as by
# `gh release download TAG --dir FOLDER`): they must be pebits-X.Y.Z-windows.zip, the record of
# its build pebits-X.Y.Z-buildinfo.txt and, when it is signed, its detached signatures
# -x64.exe.p7s, -x86.exe.p7s and -arm64.exe.p7s, nothing else; and
# release/check-release.sh must show that the zip is TAG's build plus those signatures. Prints
# each file's SHA-256, so that a download can be compared with what was checked; a failure names
# the file. --rebuilt goes to check-release.sh: TAG's unsigned package, built already.
set -euo pipefail
source "$(dirname "$0")/usage.sh"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fail.sh"
rebuilt=()
if [[ ${1:-} == --rebuilt ]]; then
    rebuilt=(--rebuilt "$2")
    shift 2
fi
if (($# != 2)); then
    usage
fi
tag=$1 folder=$2
if [[ ! $tag =~ ^v([0-9]+\.[0-9]+\.[0-9]+)$ ]]; then
    fail "the tag '$tag' is not of the form vX.Y.Z"
    exit 1
fi
source "$here/names.sh"
release_names "${BASH_REMATCH[1]}"
name=$package
for file in "$folder"/* "$folder"/.[!.]*; do
    [[ -e $file ]] || continue
    case $(basename "$file") in
        "$name.zip" | "$buildinfo" | "$name-x64.exe.p7s" | "$name-x86.exe.p7s" | "$name-arm64.exe.p7s") ;;
        *) fail "$tag's release holds $(basename "$file"), which is neither $name.zip nor one of its signatures nor its build record $buildinfo" ;;
    esac
done
[[ -f $folder/$name.zip ]] || fail "$tag's release has no $name.zip"
((failures == 0)) || exit 1
(cd "$folder" && sha256sum -- *)
if ! "$here/check-release.sh" "${rebuilt[@]}" "$folder/$name.zip" "$tag"; then
    fail "$name.zip is not the build of $tag plus its signatures (the lines above name the file)"
    exit 1
fi
record=""
[[ ! -f $folder/$buildinfo ]] || record=" but the record of its build"
echo "verify-release: $tag's release is $name.zip, the tag's build plus its signatures, and nothing else$record"
