#!/usr/bin/env bash
# Usage: tests/package_test.sh   (from the source tree, after `cmake --build build/win64 --target package`)
# Checks the download build/package/pebits-<version>-windows.zip: its entries and their order,
# the checksums, stripped exes that carry the icon, manifest and version, the users' README.txt,
# the build record beside it, and that the Windows test folders carry the zip's exes.
# Then builds the package again from a copy of the source in another folder, later, under
# another umask and in another time zone, and checks that both zips are the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/support/package.sh
name=$package
source tests/support/checks.sh

# What the zip holds, in this order, and nothing else.
entries=$(unzip -Z1 "$zip" | tr '\n' ' ')
wanted="$name/pebits-x64.exe $name/pebits-x86.exe $name/README.txt $name/LICENSE.txt $name/SHA256SUMS "
[[ $entries == "$wanted" ]] || fail "the zip holds '$entries', not '$wanted'"
unzip -q "$zip" -d "$work/unpacked"
(cd "$work/unpacked/$name" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"

for exe in "$work/unpacked/$name"/pebits-*.exe; do
    sections=$(x86_64-w64-mingw32-objdump -h "$exe")
    ! grep -qE '\.debug|\.stab' <<<"$sections" || fail "$(basename "$exe") has debug sections"
    x86_64-w64-mingw32-objdump -t "$exe" | grep -q 'no symbols' || fail "$(basename "$exe") has a symbol table"
    bash tests/resources_test.sh "$exe" "$version" >/dev/null || fail "$(basename "$exe"): resources (above)"
done
machines=$(for exe in x64 x86; do x86_64-w64-mingw32-objdump -f "$work/unpacked/$name/pebits-$exe.exe" | grep -o 'pei-[a-z0-9-]*'; done | tr '\n' ' ')
[[ $machines == "pei-x86-64 pei-i386 " ]] || fail "the exes are '$machines', not x64 then x86"

# README.txt: for Notepad, also an old one (UTF-8 with its byte order mark, CRLF line ends
# throughout), with this version.
readme=$work/unpacked/$name/README.txt
iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null || fail "README.txt is not UTF-8"
[[ $(head -c 3 "$readme" | od -An -t x1 | tr -d ' \n') == efbbbf ]] || fail "README.txt does not start with a BOM"
[[ $(grep -c $'\r$' "$readme") == $(wc -l <"$readme") ]] || fail "README.txt has lines without CRLF"
grep -q "pebits $version" "$readme" || fail "README.txt does not give the version $version"
copyright=$(grep -m1 '^Copyright ' LICENSE)
grep -qF "$copyright" "$readme" || fail "README.txt does not give LICENSE's '$copyright'"
# LICENSE.txt: the repository's LICENSE with CRLF line ends.
cmp -s <(sed 's/$/\r/' LICENSE) "$work/unpacked/$name/LICENSE.txt" || fail "LICENSE.txt is not LICENSE with CRLF line ends"

# The build record beside the zip: this machine's Debian release and the version of each
# package whose files went into the exes, among them the owners of the CRT, libgcc, libstdc++,
# the import libraries and windows.h that each compiler uses, as asked of it here.
record=build/package/$buildinfo
if [[ ! -f $record ]]; then
    fail "no $buildinfo beside the zip"
else
    [[ $(sed -n 2p "$record") == "Debian: "* ]] || fail "$buildinfo does not start with the Debian release: $(sed -n 2p "$record")"
    for compiler in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix; do
        files=(crt2.o libmingwex.a libmsvcrt.a libkernel32.a libgcc.a libgcc_eh.a libstdc++.a)
        files=("${files[@]/#/-print-file-name=}")
        used=$(for file in "${files[@]}"; do realpath "$("$compiler" "$file")"; done
            echo '#include <windows.h>' | "$compiler" -H -fsyntax-only -xc++ - 2>&1 | sed -n 's/^\. //p' | head -1
            realpath "$(command -v "$compiler")" "$("$compiler" -print-prog-name=cc1plus)" "$(command -v "${compiler%%-g++*}-ld")")
        while read -r file; do
            package=$(dpkg-query -S "$file" 2>/dev/null | sed 's/: .*//' | head -1)
            [[ -n $package ]] || { fail "no package owns $file"; continue; }
            grep -qx "$package: $(dpkg-query -W -f='${Version}' "$package")" "$record" ||
                fail "$buildinfo does not name $package, the owner of $file: $(sed 1d "$record" | tr '\n' ' ')"
        done <<<"$used"
    done
    differs=$(release/buildinfo.sh compare "$record" 2>&1) || fail "$buildinfo is not this machine's: $differs"
fi

# The Windows runners run the test folders' pebits.exe: the zip's exes, as users get them.
for build in win64:x64 win32:x86; do
    folder_exe=build/${build%:*}/windows-tests/pebits.exe
    cmp -s "$folder_exe" "$work/unpacked/$name/pebits-${build#*:}.exe" ||
        fail "$folder_exe is not the zip's pebits-${build#*:}.exe, so the Windows runners test other bytes than users get"
done

# The same package again, built from a copy of the source (its files as they are now) in
# another folder, seconds later, with another umask, in another time zone (given as POSIX
# writes it, which needs no time zone database), and the commit's time given outright.
mkdir "$work/another folder"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/another folder"
epoch=$(git log -1 --format=%ct)
zone=JST-9
[[ $(date -d "@$epoch" +%z) != +0900 ]] || zone=UTC0
echo "package_test: building the package again in $work/another folder, TZ=$zone" >&2
(
    cd "$work/another folder"
    umask 0027
    export TZ=$zone
    export SOURCE_DATE_EPOCH=$epoch
    cmake --preset win64 && cmake --build build/win64 --target package
) >"$work/rebuild.log" 2>&1 || { cat "$work/rebuild.log" >&2; fail "the second build failed"; }
again="$work/another folder/build/package/$name.zip"
if [[ ! -f $again ]]; then
    fail "the second build made no $name.zip but: $(ls "$work/another folder/build/package" 2>&1 | tr '\n' ' ')"
elif ! cmp -s "$zip" "$again"; then
    mkdir "$work/again"
    unzip -q "$again" -d "$work/again"
    for file in pebits-x64.exe pebits-x86.exe README.txt LICENSE.txt SHA256SUMS; do
        cmp -s "$work/unpacked/$name/$file" "$work/again/$name/$file" || fail "$file differs between the two builds"
    done
    fail "the two zips differ: $(cmp "$zip" "$again" || true)"
fi

((failures == 0)) || exit 1
echo "package_test: $name.zip checked; a second build in another folder gave the same bytes"
