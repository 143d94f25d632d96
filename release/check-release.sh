#!/usr/bin/env bash
# Usage: release/check-release.sh [--rebuilt UNSIGNED_ZIP] ZIP [REVISION]
# Shows that the exes in a released pebits-<version>-windows.zip are the reproducible build of
# REVISION (a commit of this checkout; HEAD when not given) and, when signed, that build plus
# their signature and nothing else. It builds the unsigned package from REVISION's files alone
# (git archive, no signing variables) in a temporary folder; --rebuilt names such a package
# that was built already instead. Then, for each signed exe, both ways, byte for byte:
#   - the released exe without its signature (osslsigncode remove-signature) is the rebuilt exe,
#     padded with zero bytes to a multiple of 8 and with the PE checksum of the result in its
#     header, which is all that signing changes besides the certificate table;
#   - the rebuilt exe with the detached signature attached (osslsigncode attach-signature) is
#     the released exe.
# The detached signature is the published one beside ZIP (ZIP without ".zip", then
# "-x64.exe.p7s", "-x86.exe.p7s" or "-arm64.exe.p7s"), which must be the one in the exe; without
# it, the exe's own. The rebuild's Zig is the one that REVISION pins (release/zig.sh install, in
# the rebuild's own folder); a build record that names another stops it with one line.
# An unsigned exe must be the rebuilt one. README.txt must be the rebuilt one, its signature
# section naming the exe's signer; SHA256SUMS must hold the checksums of the released files.
# With the build record beside ZIP (pebits-<version>-buildinfo.txt), it names each package whose
# version here differs from the release's, which is where a rebuilt exe that differs starts.
# Whether the signer is trusted is Windows' question (or osslsigncode verify's), not this one's.
# It needs osslsigncode 2.9 first in PATH: other versions write other signature files.
set -euo pipefail
source "$(dirname "$0")/usage.sh"

rebuilt=""
if [[ ${1:-} == --rebuilt ]]; then
    rebuilt=$(realpath "$2")
    shift 2
fi
if (($# < 1 || $# > 2)); then
    usage
fi
zip=$(realpath "$1")
revision=${2:-HEAD}
source=$(cd "$(dirname "$0")/.." && pwd)
source "$source/release/fail.sh"
# The osslsigncode that runs here, the first in PATH: its detached signatures must be the ones
# that attach to the release's exes (2.5 writes a header before the DER, and refuses 2.9's).
osslsigncode_needed=2.9
have=$( (osslsigncode --version 2>/dev/null || true) | sed -n '1s/^osslsigncode \([^ ,]*\),.*/\1/p')
if [[ $have != "$osslsigncode_needed" && $have != "$osslsigncode_needed".* ]]; then
    fail "needs osslsigncode $osslsigncode_needed or $osslsigncode_needed.x first in PATH, not ${have:-none} ($(command -v osslsigncode || echo "none in PATH")): get it with release/packages.sh install"
    exit 2
fi
# The tools it needs, before the first of them runs.
for tool in osslsigncode unzip sha256sum git cmake; do
    command -v "$tool" >/dev/null || { echo "check-release: needs $tool" >&2; exit 2; }
done
source "$source/release/names.sh"
version=$(release_version "$zip" 2>/dev/null) || { fail "$(basename "$zip") is not named as a pebits zip, pebits-X.Y.Z-windows.zip"; exit 2; }
release_names "$version"
name=$package
record=$(dirname "$zip")/$buildinfo
commit=$(git -C "$source" rev-parse --quiet --verify "$revision^{commit}") ||
    { fail "$revision is no commit of $source"; exit 2; }
# The commit, not an annotated tag's own object.
echo "check-release: $revision is the commit $(git -C "$source" rev-parse --short "$commit")" >&2
source "$source/cmake/pe-fields.sh"

work=$(mktemp -d)
on_exit 'rm -rf "$work"'

# The Zig of the arm64 exe: the one that the release's build record names must be REVISION's pin.
if requirements=$(git -C "$source" show "$commit:release/zig-requirements.txt" 2>/dev/null); then
    pins=$(sed -n 's/^ziglang==\([^ ]*\).*/\1/p' <<<"$requirements")
    built=$(sed -n 's/^ziglang: //p' "$record" 2>/dev/null || true)
    wheel=${built#* }  # sha256=HASH, as pip reports it; the requirements write sha256:HASH
    if [[ -n $built ]] && { [[ ${built%% *} != "$pins" ]] || ! grep -qF -- "--hash=${wheel/=/:}" <<<"$requirements"; }; then
        fail "the release was built with ziglang $built, but $revision pins ziglang $pins (release/zig-requirements.txt)"
        exit 1
    fi
fi

# The rebuild: REVISION's files as committed, none of the signing variables, the commit's time.
if [[ -z $rebuilt ]]; then
    mkdir "$work/source"
    git -C "$source" archive --format=tar "$revision" | tar -x -C "$work/source"
    epoch=$(git -C "$source" log -1 --format=%ct "$revision")
    signing_variables=$(cmake -DPRINT_SIGNING_VARIABLES=ON -P "$source/cmake/sign-windows.cmake")
    if [[ -f $work/source/release/zig.sh ]]; then
        zig_log=$("$work/source/release/zig.sh" install 2>&1) || { fail "the Zig that $revision pins: ${zig_log##*$'\n'}"; exit 1; }
    fi
    echo "check-release: building $(git -C "$source" rev-parse --short "$commit") unsigned in $work/source" >&2
    if ! (
        cd "$work/source"
        # shellcheck disable=SC2086  # one name a word
        unset $signing_variables
        export SOURCE_DATE_EPOCH=$epoch
        cmake --preset win64 && cmake --build build/win64 --target package
    ) >"$work/build.log" 2>&1; then
        cat "$work/build.log" >&2
        fail "the rebuild of $revision failed"
        exit 1
    fi
    rebuilt=$work/source/build/package/$name.zip
fi
if [[ ! -f $rebuilt || $(basename "$rebuilt" .zip) != "$name" ]]; then
    fail "$revision builds $(cd "$(dirname "$rebuilt")" && ls -- *.zip 2>/dev/null | tr '\n' ' '), not $name.zip"
    exit 1
fi
unzip -q "$zip" -d "$work/released"
unzip -q "$rebuilt" -d "$work/rebuilt"
released_dir=$work/released/$name
rebuilt_dir=$work/rebuilt/$name

[[ $(unzip -Z1 "$zip") == "$(unzip -Z1 "$rebuilt")" ]] ||
    fail "the zip holds $(unzip -Z1 "$zip" | tr '\n' ' '), not $(unzip -Z1 "$rebuilt" | tr '\n' ' ')"
(cd "$released_dir" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the released files"

# The size of the certificate table, which holds the signatures.
certificates_size() { pe_u32 "$1" $(($(pe_data_directory "$1" "$pe_certificate_table") + 4)); }
# The PE checksum (as ImageHlp's CheckSumMappedFile): 16-bit words with end-around carry,
# without the CheckSum field itself, plus the file's size.
pe_checksum() {
    local skip=$(($(pe_checksum_offset "$1") / 2))
    od -An -v -t u2 -w2 "$1" | awk -v skip="$skip" -v size="$(stat -c %s "$1")" '
        NR != skip + 1 && NR != skip + 2 { s += $1; s = s % 65536 + int(s / 65536) }
        END { printf "%d\n", s + size }'
}
# What signing makes of an unsigned exe once its signature is removed again.
signed_layout() {
    local in=$1 out=$2 size padding
    cp "$in" "$out"
    size=$(stat -c %s "$out")
    padding=$(((8 - size % 8) % 8))
    head -c "$padding" /dev/zero >>"$out"
    pe_put_u32 "$out" "$(pe_checksum_offset "$out")" "$(pe_checksum "$out")"
    echo "$padding"
}

signer=""
differs=0  # set when a rebuilt exe is not what the release holds
for arch in x64 x86 arm64; do
    exe=pebits-$arch.exe
    released=$released_dir/$exe
    own=$rebuilt_dir/$exe
    if (($(certificates_size "$released") == 0)); then
        cmp -s "$released" "$own" && echo "check-release: $exe: unsigned, the same bytes as the rebuild" ||
            { fail "$exe: unsigned, and not the rebuilt exe ($(cmp "$released" "$own" 2>&1 | head -1))"; differs=1; }
        continue
    fi

    osslsigncode extract-signature -in "$released" -out "$work/$arch.p7s" >/dev/null 2>"$work/log" ||
        { fail "$exe: no signature to extract: $(head -1 "$work/log")"; continue; }
    detached=${zip%.zip}-$arch.exe.p7s
    if [[ -f $detached ]]; then
        cmp -s "$detached" "$work/$arch.p7s" || fail "$exe: $(basename "$detached") is not the signature in the exe"
    else
        echo "check-release: $exe: no $(basename "$detached") beside the zip; using the exe's own signature" >&2
        detached=$work/$arch.p7s
    fi

    # One way: the signature removed.
    osslsigncode remove-signature -in "$released" -out "$work/$arch-removed.exe" >/dev/null 2>"$work/log" ||
        { fail "$exe: remove-signature failed: $(head -1 "$work/log")"; continue; }
    padding=$(signed_layout "$own" "$work/$arch-expected.exe")
    if cmp -s "$work/$arch-removed.exe" "$work/$arch-expected.exe"; then
        removed_ok="without its signature it is the rebuild + $padding zero bytes of padding + its PE checksum"
    else
        fail "$exe: without its signature it is not the rebuilt exe ($(cmp "$work/$arch-removed.exe" "$work/$arch-expected.exe" 2>&1 | head -1))"
        differs=1
        continue
    fi
    # The other way: the signature attached. attach-signature also checks the signer's chain
    # against the system's roots and fails when they do not know it; the bytes decide here.
    osslsigncode attach-signature -sigin "$detached" -in "$own" -out "$work/$arch-attached.exe" >"$work/log" 2>&1 || true
    if [[ ! -f $work/$arch-attached.exe ]]; then
        fail "$exe: attach-signature failed: $(grep -m1 -iE 'error|fail' "$work/log" || head -1 "$work/log")"
    elif cmp -s "$work/$arch-attached.exe" "$released"; then
        echo "check-release: $exe: $removed_ok; the rebuild + $(basename "$detached") is the released exe, byte for byte"
    else
        fail "$exe: the rebuild with its signature attached is not the released exe ($(cmp "$work/$arch-attached.exe" "$released" 2>&1 | head -1))"
        differs=1
    fi

    # The signer, as the package step names it in README.txt.
    if ! this_signer=$(cmake -DSIGNER_OF="$released" -P "$source/cmake/sign-windows.cmake" 2>"$work/log"); then
        fail "$exe: no signer's name: $(grep -m1 'pebits package:' "$work/log" || head -1 "$work/log")"
        continue
    fi
    [[ -z $signer || $signer == "$this_signer" ]] || fail "the exes have different signers: '$signer' and '$this_signer'"
    signer=$this_signer
done

# README.txt: the rebuild's; for a signed release what the package step makes of REVISION's
# templates for the signer, which unsigned must be the rebuild's.
expected=$work/README.txt
if [[ -z $signer ]]; then
    cp "$rebuilt_dir/README.txt" "$expected"
else
    [[ -d $work/source/docs ]] || { mkdir -p "$work/source" && git -C "$source" archive --format=tar "$revision" docs LICENSE | tar -x -C "$work/source"; }
    readme() {  # FILE [SIGNER]: README.txt as the package step makes it
        local signed=()
        [[ -z ${2:-} ]] || signed=(-DSIGNER="$2")
        cmake -DSOURCE_DIR="$work/source" -DVERSION="$version" -DREADME="$1" "${signed[@]}" \
            -P "$source/cmake/readme-windows.cmake" >"$work/log" 2>&1 || { cat "$work/log" >&2; return 1; }
    }
    readme "$work/README-unsigned.txt" && readme "$expected" "$signer" || fail "cannot make README.txt (above)"
    cmp -s "$work/README-unsigned.txt" "$rebuilt_dir/README.txt" ||
        fail "the rebuilt README.txt is not what the package step makes of $revision's templates"
fi
cmp -s "$expected" "$released_dir/README.txt" && echo "check-release: README.txt: the rebuild's${signer:+, signed by $signer}" ||
    fail "README.txt is not the rebuild's${signer:+ signed by $signer}: $(diff <(tr -d '\r' <"$expected") <(tr -d '\r' <"$released_dir/README.txt") | head -3 | tr '\n' ' ')"

# Every other file is the rebuild's.
cmp -s "$rebuilt_dir/LICENSE.txt" "$released_dir/LICENSE.txt" && echo "check-release: LICENSE.txt: the rebuild's" ||
    fail "LICENSE.txt is not the rebuild's"

# The record of the release's build against this machine's packages.
if [[ -f $record ]]; then
    status=0
    other=$("$source/release/buildinfo.sh" compare "$record" 2>"$work/log") || status=$?
    if ((status == 0)); then
        echo "check-release: $buildinfo: built with the Debian release and the packages that are here"
    elif ((status == 1 && differs)); then
        while read -r line; do
            fail "the release was built with $line; a rebuilt exe differs, and this package can make other bytes"
        done <<<"$other"
    elif ((status == 1)); then
        echo "check-release: $buildinfo: built with $(paste -sd ';' <<<"$other" | sed 's/;/; /g'), and the exes are the same all the same"
    else
        fail "$(cat "$work/log")"
    fi
elif ((differs)); then
    echo "check-release: no $buildinfo beside the zip, so which package of the release's build differs from here cannot be told" >&2
fi

((failures == 0)) || exit 1
echo "check-release: $name.zip is the build of $revision${signer:+ plus the signatures of $signer}"
