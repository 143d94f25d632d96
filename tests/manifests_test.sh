#!/usr/bin/env bash
# Usage: tests/manifests_test.sh
# release/manifests.sh on a small release made here (a zip of two fake exes, a checkout of a
# few files): the winget and Scoop manifests' fields (version, URLs, hashes, architectures and
# their exes, the alias, what README.md, CHANGELOG.md and LICENSE say), the repository taken
# from GITHUB_REPOSITORY or from the origin remote's two URL forms; each bad input refused with
# one line: a tag that is not the zip's version or this checkout's, no zip, a zip without both
# exes, no repository, a winget publisher ID (PEBITS_WINGET_PUBLISHER, else the owner) that winget
# would refuse, a CHANGELOG.md entry without its date; a manifest that fails its schema,
# with the schema's message, from the script and from release/manifests/check.cjs; and
# README.md naming the exes that it maps.
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/support/checks.sh
source cmake/npm-lock.sh

# The validator's modules, installed once for every checkout made here (the script reinstalls
# only where the lock differs).
modules=$work/modules
npm_lock release/manifests "$modules" ajv || { echo "FAIL: npm ci of release/manifests" >&2; exit 1; }

# checkout NAME VERSION [README_PARAGRAPH]: a checkout at VERSION with this tree's release
# scripts and LICENSE, its folder in $checkout.
checkout() {
    checkout=$work/$1
    mkdir -p "$checkout/build"
    cp -R release cmake LICENSE "$checkout/"
    ln -s "$modules" "$checkout/build/manifests"
    echo "project(pebits VERSION $2 DESCRIPTION \"x\" LANGUAGES CXX)" >"$checkout/CMakeLists.txt"
    printf '# Changelog\n\n## [Unreleased]\n\n## [%s] - 2026-02-03\n\n- a change\n' "$2" >"$checkout/CHANGELOG.md"
    printf '# pebits\n\n%s\nits second line.\n\nNot this one.\n' "${3:-pebits tells \`bits\` apart. It reads,}" >"$checkout/README.md"
}
# release NAME VERSION ENTRY...: DOWNLOAD_DIR $work/NAME with pebits-VERSION-windows.zip of
# the ENTRY files under its folder.
release() {
    local download=$work/$1 folder=pebits-$2-windows entry
    shift 2
    mkdir -p "$download/$folder"
    for entry in "$@"; do
        mkdir -p "$(dirname "$download/$folder/$entry")"
        echo "not an exe: $entry" >"$download/$folder/$entry"
    done
    (cd "$download" && zip -qr "$folder.zip" "$folder" && rm -r "$folder")
}
# manifests CHECKOUT ARG...: the script of CHECKOUT; its output in $work/out.log, status in status.
manifests() {
    status=0
    (cd "$work" && "$1/release/manifests.sh" "${@:2}") >"$work/out.log" 2>&1 || status=$?
}
# field FILE PATH: the value at PATH (keys and indexes, dot-separated) of a YAML or JSON file,
# JSON for a list or an object.
field() {
    node -e 'const v = process.argv[3].split(".").reduce((o, k) => (o == null ? o : o[k]), require(process.argv[1]).parse(require("fs").readFileSync(process.argv[2], "utf8")));
        console.log(typeof v === "object" ? JSON.stringify(v) : String(v))' "$modules/node_modules/yaml" "$1" "$2"
}

checkout good 1.2.3
release good-download 1.2.3 pebits-x64.exe pebits-x86.exe pebits-arm64.exe README.txt
GITHUB_REPOSITORY=o/pebits manifests "$checkout" v1.2.3 "$work/good-download" "$work/good-out"
((status == 0)) || fail "manifests.sh on a good release: status $status: $(cat "$work/out.log")"
sha=$(sha256sum "$work/good-download/pebits-1.2.3-windows.zip" | cut -d' ' -f1)
url=https://github.com/o/pebits/releases/download/v1.2.3/pebits-1.2.3-windows.zip
while IFS='|' read -r file path expected; do
    value=$(field "$work/good-out/$file" "$path" 2>&1) || value="(none: $value)"
    [[ $value == "$expected" ]] || fail "$file: $path is '$value', not '$expected'"
done <<EOF
winget/o.pebits.yaml|PackageIdentifier|o.pebits
winget/o.pebits.yaml|PackageVersion|1.2.3
winget/o.pebits.yaml|DefaultLocale|en-US
winget/o.pebits.installer.yaml|PackageVersion|1.2.3
winget/o.pebits.installer.yaml|InstallerType|zip
winget/o.pebits.installer.yaml|NestedInstallerType|portable
winget/o.pebits.installer.yaml|ReleaseDate|2026-02-03
winget/o.pebits.installer.yaml|Installers.length|3
winget/o.pebits.installer.yaml|Installers.0.Architecture|x64
winget/o.pebits.installer.yaml|Installers.0.NestedInstallerFiles|[{"RelativeFilePath":"pebits-1.2.3-windows\\\\pebits-x64.exe","PortableCommandAlias":"pebits"}]
winget/o.pebits.installer.yaml|Installers.1.Architecture|x86
winget/o.pebits.installer.yaml|Installers.1.NestedInstallerFiles|[{"RelativeFilePath":"pebits-1.2.3-windows\\\\pebits-x86.exe","PortableCommandAlias":"pebits"}]
winget/o.pebits.installer.yaml|Installers.2.Architecture|arm64
winget/o.pebits.installer.yaml|Installers.2.NestedInstallerFiles|[{"RelativeFilePath":"pebits-1.2.3-windows\\\\pebits-arm64.exe","PortableCommandAlias":"pebits"}]
winget/o.pebits.installer.yaml|Installers.0.InstallerUrl|$url
winget/o.pebits.installer.yaml|Installers.2.InstallerUrl|$url
winget/o.pebits.installer.yaml|Installers.0.InstallerSha256|${sha^^}
winget/o.pebits.installer.yaml|Installers.1.InstallerSha256|${sha^^}
winget/o.pebits.installer.yaml|Installers.2.InstallerSha256|${sha^^}
winget/o.pebits.locale.en-US.yaml|PackageLocale|en-US
winget/o.pebits.locale.en-US.yaml|Publisher|The pebits developers
winget/o.pebits.locale.en-US.yaml|License|MIT
winget/o.pebits.locale.en-US.yaml|LicenseUrl|https://github.com/o/pebits/blob/v1.2.3/LICENSE
winget/o.pebits.locale.en-US.yaml|ShortDescription|pebits tells bits apart.
winget/o.pebits.locale.en-US.yaml|Description|pebits tells bits apart. It reads, its second line.
winget/o.pebits.locale.en-US.yaml|ReleaseNotesUrl|https://github.com/o/pebits/releases/tag/v1.2.3
bucket/pebits.json|version|1.2.3
bucket/pebits.json|url|$url
bucket/pebits.json|hash|$sha
bucket/pebits.json|license|MIT
bucket/pebits.json|description|pebits tells bits apart.
bucket/pebits.json|homepage|https://github.com/o/pebits
bucket/pebits.json|extract_dir|pebits-1.2.3-windows
bucket/pebits.json|architecture|{"64bit":{"bin":[["pebits-x64.exe","pebits"]],"shortcuts":[["pebits-x64.exe","pebits"]]},"32bit":{"bin":[["pebits-x86.exe","pebits"]],"shortcuts":[["pebits-x86.exe","pebits"]]},"arm64":{"bin":[["pebits-arm64.exe","pebits"]],"shortcuts":[["pebits-arm64.exe","pebits"]]}}
bucket/pebits.json|checkver|{"github":"https://github.com/o/pebits"}
bucket/pebits.json|autoupdate|{"url":"https://github.com/o/pebits/releases/download/v\$version/pebits-\$version-windows.zip","extract_dir":"pebits-\$version-windows"}
EOF
# winget checks each file's header against its ManifestType.
for type in version:o.pebits installer:o.pebits.installer defaultLocale:o.pebits.locale.en-US; do
    [[ $(head -1 "$work/good-out/winget/${type#*:}.yaml") == "# yaml-language-server: \$schema=https://aka.ms/winget-manifest.${type%%:*}.1.10.0.schema.json" ]] ||
        fail "winget/${type#*:}.yaml's header is $(head -1 "$work/good-out/winget/${type#*:}.yaml")"
done

# The identifier's first part: PEBITS_WINGET_PUBLISHER where set, else the owner.
PEBITS_WINGET_PUBLISHER=Someone GITHUB_REPOSITORY=o/pebits manifests "$checkout" v1.2.3 "$work/good-download" "$work/publisher-out"
for file in Someone.pebits.yaml Someone.pebits.installer.yaml Someone.pebits.locale.en-US.yaml; do
    value=$(field "$work/publisher-out/winget/$file" PackageIdentifier 2>&1) || value="(none: $(cat "$work/out.log"))"
    [[ $value == Someone.pebits ]] || fail "PEBITS_WINGET_PUBLISHER=Someone: $file's PackageIdentifier is $value"
done
[[ $(field "$work/publisher-out/winget/Someone.pebits.locale.en-US.yaml" PublisherUrl) == https://github.com/o ]] ||
    fail "PEBITS_WINGET_PUBLISHER=Someone: the PublisherUrl is not the owner's"

# The repository from the origin remote, in both of GitHub's URL forms; GITHUB_REPOSITORY first.
git init -q "$checkout"
while IFS='|' read -r given origin expected; do
    git -C "$checkout" remote remove origin 2>/dev/null || true
    [[ -z $origin ]] || git -C "$checkout" remote add origin "$origin"
    GITHUB_REPOSITORY=$given manifests "$checkout" v1.2.3 "$work/good-download" "$work/origin-out"
    value=$(field "$work/origin-out/bucket/pebits.json" homepage 2>&1) || value="(none: $(cat "$work/out.log"))"
    [[ $value == "https://github.com/$expected" ]] || fail "GITHUB_REPOSITORY '$given', origin '$origin': the homepage is $value, not $expected"
done <<'EOF'
|git@github.com:o2/pebits.git|o2/pebits
|https://github.com/o3/pebits.git|o3/pebits
|https://github.com/o4/pebits|o4/pebits
o5/pebits|https://github.com/o4/pebits|o5/pebits
EOF
git -C "$checkout" remote remove origin

# Bad input: one line, non-zero, and no manifests.
release other-version 1.2.4 pebits-x64.exe pebits-x86.exe pebits-arm64.exe
release one-exe 1.2.3 pebits-x64.exe
release no-arm64 1.2.3 pebits-x64.exe pebits-x86.exe
release exes-elsewhere 1.2.3 x64/pebits-x64.exe x86/pebits-x86.exe arm64/pebits-arm64.exe
mkdir "$work/no-zip"
echo "not a zip" >"$work/no-zip/pebits-1.2.3-windows.zip.sha256"
while IFS='|' read -r given tag download expected; do
    rm -rf "$work/bad-out"
    GITHUB_REPOSITORY=$given manifests "$checkout" "$tag" "$work/$download" "$work/bad-out"
    if ((status == 0)) || [[ $(wc -l <"$work/out.log") != 1 ]] || ! grep -qF -- "$expected" "$work/out.log"; then
        fail "manifests.sh $tag $download (GITHUB_REPOSITORY '$given'): status $status and not the one line '$expected': $(cat "$work/out.log")"
    fi
    [[ ! -e $work/bad-out ]] || fail "manifests.sh $tag $download wrote $(ls "$work/bad-out") though it failed"
done <<EOF
o/pebits|v1.2.3|other-version|manifests: FAIL: v1.2.3 is not the version of the zip in $work/other-version, pebits-1.2.4-windows.zip
o/pebits|v1.2.3|no-zip|no-zip holds no pebits-1.2.3-windows.zip
o/pebits|v1.2.3|one-exe|one-exe/pebits-1.2.3-windows.zip holds no pebits-1.2.3-windows/pebits-x86.exe pebits-1.2.3-windows/pebits-arm64.exe
o/pebits|v1.2.3|no-arm64|no-arm64/pebits-1.2.3-windows.zip holds no pebits-1.2.3-windows/pebits-arm64.exe
o/pebits|v1.2.3|exes-elsewhere|holds no pebits-1.2.3-windows/pebits-x64.exe pebits-1.2.3-windows/pebits-x86.exe pebits-1.2.3-windows/pebits-arm64.exe
o/pebits|v1.2.4|other-version|manifests: FAIL: the tag is v1.2.4, but this checkout's CMakeLists.txt has version 1.2.3
o/pebits|1.2.3|good-download|manifests: FAIL: the tag '1.2.3' is not of the form vX.Y.Z
|v1.2.3|good-download|manifests: FAIL: no GitHub repository to name in the URLs: set GITHUB_REPOSITORY=OWNER/NAME, or give this checkout an origin remote
EOF

# A publisher ID that winget's PackageIdentifier does not allow: one line, and no manifests. A
# GitHub owner may have 39 characters, winget allows 32 in each part of an identifier.
owner39=$(printf 'o%.0s' {1..39}) long33=$(printf 'p%.0s' {1..33})
while IFS='|' read -r given publisher expected; do
    rm -rf "$work/bad-out"
    PEBITS_WINGET_PUBLISHER=$publisher GITHUB_REPOSITORY=$given manifests "$checkout" v1.2.3 "$work/good-download" "$work/bad-out"
    if ((status == 0)) || [[ $(wc -l <"$work/out.log") != 1 || $(<"$work/out.log") != "manifests: FAIL: the winget publisher ID $expected"* ]]; then
        fail "manifests.sh with the publisher '$publisher' of $given: status $status and not the one line '$expected': $(cat "$work/out.log")"
    fi
    [[ ! -e $work/bad-out ]] || fail "manifests.sh with the publisher '$publisher' wrote $(ls "$work/bad-out") though it failed"
done <<EOF
$owner39/pebits||'$owner39' (the owner of $owner39/pebits) has 39 characters: winget takes 1 to 32
o/pebits|$long33|'$long33' (PEBITS_WINGET_PUBLISHER) has 33 characters
o/pebits|some.one|'some.one' (PEBITS_WINGET_PUBLISHER) has 8 characters: winget takes 1 to 32, none of .
o/pebits|some one|'some one' (PEBITS_WINGET_PUBLISHER)
o/pebits|a\\b|'a\\b' (PEBITS_WINGET_PUBLISHER)
EOF
# 32 characters fit.
PEBITS_WINGET_PUBLISHER=$(printf 'p%.0s' {1..32}) GITHUB_REPOSITORY=o/pebits manifests "$checkout" v1.2.3 "$work/good-download" "$work/p32-out"
((status == 0)) || fail "manifests.sh refuses a publisher ID of 32 characters: $(cat "$work/out.log")"

# A CHANGELOG.md without the version's dated entry gives no ReleaseDate: one line.
checkout undated 1.2.3
sed -i 's/^## \[1.2.3\] - .*/## [1.2.3]/' "$checkout/CHANGELOG.md"
GITHUB_REPOSITORY=o/pebits manifests "$checkout" v1.2.3 "$work/good-download" "$work/undated-out"
((status != 0)) && [[ $(<"$work/out.log") == "manifests: FAIL: CHANGELOG.md has no entry '## [1.2.3] - YYYY-MM-DD'" ]] ||
    fail "manifests.sh with an undated CHANGELOG.md entry: status $status: $(cat "$work/out.log")"

# A manifest that fails its schema fails the script with the schema's message: a README.md
# whose opening sentence is longer than winget's ShortDescription allows.
checkout long-readme 1.2.3 "pebits $(printf 'very %.0s' {1..60})long."
GITHUB_REPOSITORY=o/pebits manifests "$checkout" v1.2.3 "$work/good-download" "$work/long-out"
((status != 0)) || fail "manifests.sh passes a ShortDescription of more than 256 characters"
grep -qxF "manifests: FAIL: winget/o.pebits.locale.en-US.yaml: /ShortDescription must NOT have more than 256 characters" "$work/out.log" ||
    fail "manifests.sh on a long ShortDescription gives not the schema's message: $(cat "$work/out.log")"
# And a Scoop manifest with a broken hash, or a winget folder short of a manifest, fails the check.
cp -R "$work/good-out" "$work/broken"
sed -i 's/"hash": "/"hash": "x/' "$work/broken/bucket/pebits.json"
rm "$work/broken/winget/o.pebits.yaml"
status=0
node release/manifests/check.cjs "$modules" "$work/broken" >"$work/check.log" 2>&1 || status=$?
((status != 0)) || fail "check.cjs passes a broken Scoop hash: $(cat "$work/check.log")"
for line in "manifests: FAIL: bucket/pebits.json: /hash must match pattern" "manifests: FAIL: $work/broken/winget has no version manifest"; do
    grep -qF -- "$line" "$work/check.log" || fail "check.cjs: not '$line' in: $(cat "$work/check.log")"
done

# The exe that each architecture takes is README.md's Download table's.
grep -qE '^\| `pebits-x64.exe` \| 64-bit Windows.* on x64 \|$' README.md &&
    grep -qE '^\| `pebits-x86.exe` \| 32-bit' README.md &&
    grep -qE '^\| `pebits-arm64.exe` \| Windows 10 and 11 on Arm \|$' README.md ||
    fail "README.md's Download table no longer says pebits-x64.exe for x64, pebits-x86.exe for 32-bit, pebits-arm64.exe for Arm: mend release/manifests/write.cjs too"

((failures == 0)) || exit 1
echo "manifests_test: the winget and Scoop manifests' fields, the repository, the refusals and the schema check checked"
