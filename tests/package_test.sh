#!/usr/bin/env bash
# Usage: tests/package_test.sh   (from the source tree, after `cmake --build build/win64 --target package`)
# Checks the download build/package/pebits-<version>-windows.zip: its entries and their order,
# the checksums, stripped exes for x64, x86 and Arm64 that carry the icon, manifest and version,
# the users' README.txt, the build record beside it (the Zig wheel among its lines), and that
# the Windows test folders carry the zip's exes. An arm64 exe that fails the package step's PE
# check (for its machine, GUI, DYNAMIC_BASE, NX_COMPAT) stops the package with one line.
# Then builds the package again from a copy of the source in another folder, later, under
# another umask and in another time zone, and checks that both zips are the same bytes, and
# that Zig built libc++ once for it.
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/support/package.sh
name=$package
source tests/support/checks.sh

# What the zip holds, in this order, and nothing else.
entries=$(unzip -Z1 "$zip" | tr '\n' ' ')
wanted="$name/pebits-x64.exe $name/pebits-x86.exe $name/pebits-arm64.exe $name/README.txt $name/LICENSE.txt $name/SHA256SUMS "
[[ $entries == "$wanted" ]] || fail "the zip holds '$entries', not '$wanted'"
unzip -q "$zip" -d "$work/unpacked"
(cd "$work/unpacked/$name" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"

source cmake/pe-fields.sh
for exe in "$work/unpacked/$name"/pebits-*.exe; do
    # binutils reads no ARM64 image; LLVM's objdump reads all three.
    sections=$(llvm-objdump -h "$exe")
    ! grep -qE '\.debug|\.stab' <<<"$sections" || fail "$(basename "$exe") has debug sections: $sections"
    # A CodeView record names a PDB and carries a GUID of its own (lld's, unless stripped).
    ! grep -qa RSDS "$exe" || fail "$(basename "$exe") has a CodeView debug record"
    symbols=$(pe_u32 "$exe" $(($(pe_u32 "$exe" $((pe_lfanew))) + pe_signature_size + 12)))
    [[ $symbols == 0 ]] || fail "$(basename "$exe") has a symbol table of $symbols symbols"
    bash tests/resources_test.sh "$exe" "$version" >/dev/null || fail "$(basename "$exe"): resources (above)"
done
machines=$(for exe in x64 x86 arm64; do pe_machine "$work/unpacked/$name/pebits-$exe.exe"; done | tr '\n' ' ')
[[ $machines == "8664 014c aa64 " ]] || fail "the exes' machines are '$machines', not x64, x86 then ARM64 (8664 014c aa64)"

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
    grep -qx "$(release/zig.sh record)" "$record" || fail "$buildinfo does not name the Zig wheel, $(release/zig.sh record)"
    differs=$(release/buildinfo.sh compare "$record" 2>&1) || fail "$buildinfo is not this machine's: $differs"
fi

# The Windows runners run the test folders' pebits.exe: the zip's exes, as users get them.
for build in win64:x64 win32:x86 win-arm64:arm64; do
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
    release/zig.sh install  # a Zig of its own, with its own caches
    cmake --preset win64 && cmake --build build/win64 --target package
) >"$work/rebuild.log" 2>&1 || { cat "$work/rebuild.log" >&2; fail "the second build failed"; }
# That cold build had Zig build its runtime libraries in one kind alone (cmake/zig/zig.sh): each
# other kind is minutes more of every fresh build, the release road's rebuilds among them.
builds=$(find "$work/another folder/build/zig-venv/cache" -name 'c++.lib' | wc -l)
((builds == 1)) || fail "the second build had Zig build libc++ $builds times, not once: cmake/zig/zig.sh gives each command the release build's kind"
again="$work/another folder/build/package/$name.zip"
if [[ ! -f $again ]]; then
    fail "the second build made no $name.zip but: $(ls "$work/another folder/build/package" 2>&1 | tr '\n' ' ')"
elif ! cmp -s "$zip" "$again"; then
    mkdir "$work/again"
    unzip -q "$again" -d "$work/again"
    for file in pebits-x64.exe pebits-x86.exe pebits-arm64.exe README.txt LICENSE.txt SHA256SUMS; do
        cmp -s "$work/unpacked/$name/$file" "$work/again/$name/$file" || fail "$file differs between the two builds"
    done
    fail "the two zips differ: $(cmp "$zip" "$again" || true)"
fi

# The package step refuses an arm64 exe that is not what the download's exes are: one line, and
# no package left. The copy's arm64 exe, already built, loses its NX bit, then its machine.
for wrong in "no NX_COMPAT|$pe_dll_characteristics_field|$(($(pe_u16 "$work/unpacked/$name/pebits-arm64.exe" $(($(pe_optional_header "$work/unpacked/$name/pebits-arm64.exe") + pe_dll_characteristics_field))) & ~pe_nx_compat))" \
    "machine 8664, not aa64|-$pe_signature_size|$((16#$pe_machine_amd64))"; do
    IFS='|' read -r expected field value <<<"$wrong"
    exe="$work/another folder/build/win-arm64/pebits.exe"
    [[ -f $exe ]] || break
    cp "$exe" "$work/good-arm64.exe"
    if [[ $field == -* ]]; then offset=$(($(pe_u32 "$exe" $((pe_lfanew))) + pe_signature_size)); else offset=$(($(pe_optional_header "$exe") + field)); fi
    # Two bytes: the field's own, the next field's kept.
    next=$(pe_u16 "$exe" $((offset + 2)))
    pe_put_u32 "$exe" "$offset" $((value | next << 16))
    touch -d '+1 min' "$exe"
    status=0
    (cd "$work/another folder" && SOURCE_DATE_EPOCH=$epoch cmake -DSOURCE_DIR="$PWD" -DVERSION="$version" -DTHIS_PRESET=win-arm64 \
        -DTHIS_EXE="$exe" -DTHIS_STRIP="$PWD/cmake/zig/zig-strip" -P cmake/package-windows.cmake) >"$work/refused.log" 2>&1 || status=$?
    # CMake's error, its message wrapped over indented lines up to an empty one.
    line=$(sed -n '/^CMake Error/,/^$/p' "$work/refused.log" | sed '1d; /^$/d; s/^ *//' | paste -sd ' ')
    ((status != 0)) && [[ $line == "pebits package: pebits-arm64.exe ($exe) is no exe of the download: $expected" ]] ||
        fail "the package step on an arm64 exe with $expected: status $status, not its one line: $(cat "$work/refused.log")"
    left=$(ls "$work/another folder/build/package" 2>/dev/null || true)
    [[ -z $left ]] || fail "the package step refused an arm64 exe with $expected but left $left"
    cp "$work/good-arm64.exe" "$exe"
done

((failures == 0)) || exit 1
echo "package_test: $name.zip checked; a second build in another folder gave the same bytes; an arm64 exe without NX or of another machine refused"
