#!/usr/bin/env bash
# Usage: tests/signing_test.sh   (from the source tree, after `cmake --build build/win64 --target package`)
# Signs the package with a throwaway key, offline: a CA, a code-signing and a time-stamping
# certificate made here, the key once in a PKCS#12 file and once on a fresh SoftHSM2 token
# (PKCS#11), time stamps from osslsigncode's built-in TSA. Checks that the three exes verify, that a
# flipped byte, another CA or a certificate not for code signing do not, that a key that does not
# work stops the package with its one line and leaves no zip, that release/check-release.sh passes
# on the signed zips and fails on a swapped exe (x64 or arm64) or a SHA256SUMS that is not the released files',
# passes a good zip whose build record is of another point release and names the differences
# (and release/verify-release.sh, which runs it for the release workflow, too, refuses a good zip
# beside a planted DLL with exit status 1, and checks the tag where HEAD is a later commit),
# that release/check-signed.sh passes the signed package against the unsigned draft's and
# refuses one of another toolchain, and what Wine's WinVerifyTrust says. It packages
# the exes that are built already, into a temporary folder; nothing is left behind.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
source tests/support/package.sh
unsigned=$zip
name=$package
strip=$(grep '^CMAKE_STRIP:' build/win64/CMakeCache.txt | cut -d= -f2)
source tests/support/checks.sh
# Only the keys made here: none of the caller's own signing settings.
signing_variables=$(cmake -DPRINT_SIGNING_VARIABLES=ON -P cmake/sign-windows.cmake)
# shellcheck disable=SC2086  # one name a word
unset $signing_variables
source cmake/pe-fields.sh
pki=$work/pki
mkdir -m 700 "$pki"
# Not every osslsigncode has the built-in time-stamping authority.
grep -q -- -TSA-certs <<<"$(osslsigncode -h 2>&1 || true)" ||
    { echo "FAIL: this osslsigncode has no built-in TSA (-TSA-certs): $(osslsigncode --version | head -1)" >&2; exit 1; }

# The throwaway CA, the code-signing certificate (key usage digitalSignature, extended key usage
# codeSigning) and the time-stamping authority's, valid for this run.
cat >"$pki/openssl.cnf" <<'EOF'
[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[codesign]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[timestamp]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
signer="pebits Test Publisher & Co"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/ca.key" -subj "/CN=pebits throwaway CA" -days 1 \
    -config "$pki/openssl.cnf" -extensions ca -out "$pki/ca.pem" 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/other-ca.key" -subj "/CN=another CA" -days 1 \
    -config "$pki/openssl.cnf" -extensions ca -out "$pki/other-ca.pem" 2>/dev/null
for cert in "codesign:/CN=$signer/O=pebits tests" "timestamp:/CN=pebits throwaway TSA"; do
    kind=${cert%%:*}
    openssl req -new -newkey rsa:2048 -nodes -keyout "$pki/$kind.key" -subj "${cert#*:}" \
        -config "$pki/openssl.cnf" -out "$pki/$kind.csr" 2>/dev/null
    openssl x509 -req -in "$pki/$kind.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -set_serial "0x$(openssl rand -hex 8)" \
        -days 1 -extfile "$pki/openssl.cnf" -extensions "$kind" -out "$pki/$kind.pem" 2>/dev/null
done
cat "$pki/codesign.pem" "$pki/ca.pem" >"$pki/chain.pem"
(
    umask 077
    openssl rand -hex 12 >"$pki/password"
    openssl rand -hex 12 >"$pki/wrong"
    echo $(($(od -An -N4 -tu4 /dev/urandom) % 900000 + 100000)) >"$pki/pin"  # six digits
)
openssl pkcs12 -export -inkey "$pki/codesign.key" -in "$pki/codesign.pem" -certfile "$pki/ca.pem" \
    -passout "file:$pki/password" -out "$pki/codesign.p12"

# A fresh SoftHSM2 token of this run's own, the same key imported into it. (softhsm2-util takes
# the throwaway token's PINs on its command line; pebits' package step never does.)
module=$(ls /usr/lib/softhsm/libsofthsm2.so /usr/lib/*/softhsm/libsofthsm2.so 2>/dev/null | head -1)
mkdir "$work/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" >"$work/softhsm2.conf"
export SOFTHSM2_CONF=$work/softhsm2.conf
softhsm2-util --init-token --free --label pebits-test --pin "$(<"$pki/pin")" --so-pin "$(openssl rand -hex 8)" >/dev/null
softhsm2-util --import "$pki/codesign.key" --token pebits-test --label pebits-codesign --id 01 --pin "$(<"$pki/pin")" >/dev/null
token_key="pkcs11:token=pebits-test;object=pebits-codesign;type=private"

p12=(PEBITS_SIGN_PKCS12="$pki/codesign.p12" PEBITS_SIGN_PASSWORD_FILE="$pki/password")
p11=(PEBITS_SIGN_PKCS11_MODULE="$module" PEBITS_SIGN_KEY="$token_key" PEBITS_SIGN_CERT="$pki/chain.pem"
     PEBITS_SIGN_PASSWORD_FILE="$pki/pin")
tsa=(PEBITS_TIMESTAMP_TSA_CERTS="$pki/timestamp.pem" PEBITS_TIMESTAMP_TSA_KEY="$pki/timestamp.key")
# The package step of the win64 build, with the exes built already, into the folder $1, under
# strace so that every command line it starts can be searched for a secret.
package() {
    local dir=$1
    shift
    env "$@" strace -f -qq --seccomp-bpf -e trace=execve -s 65536 -o "$dir.execve" \
        cmake -DSOURCE_DIR="$source" -DVERSION="$version" -DTHIS_PRESET=win64 -DTHIS_EXE="$source/build/win64/pebits.exe" \
        -DTHIS_STRIP="$strip" -DPACKAGE_DIR="$dir" -P cmake/package-windows.cmake >"$dir.log" 2>&1
}
verify() {
    osslsigncode verify -CAfile "${2:-$pki/ca.pem}" -TSA-CAfile "${2:-$pki/ca.pem}" -in "$1" >"$work/verify.log" 2>&1
}

# Signed through each form: each exe verifies against the throwaway CA, with SHA-256 and a time
# stamp; the detached signatures lie beside the zip; README.txt names the signer; no command
# line held the password or the PIN.
for form in p12 p11; do
    declare -n key=$form
    dir=$work/$form
    if ! package "$dir" "${key[@]}" "${tsa[@]}"; then
        fail "$form: the signed package failed: $(grep -m1 'pebits package' "$dir.log" || tail -3 "$dir.log")"
        continue
    fi
    unzip -q "$dir/$name.zip" -d "$dir/unpacked"
    for arch in x64 x86 arm64; do
        exe=$dir/unpacked/$name/pebits-$arch.exe
        if verify "$exe"; then
            for line in "Message digest algorithm  : SHA256" "Timestamp Server Signature verification: ok" "Signature verification: ok"; do
                grep -qF "$line" "$work/verify.log" || fail "$form: pebits-$arch.exe: verify does not say '$line'"
            done
        else
            fail "$form: pebits-$arch.exe does not verify: $(grep -m2 -E 'rror|failed' "$work/verify.log" | tr '\n' ' ')"
        fi
        [[ -s $dir/$name-$arch.exe.p7s ]] || fail "$form: no detached signature $name-$arch.exe.p7s beside the zip"
    done
    grep -qxF "  $signer"$'\r' "$dir/unpacked/$name/README.txt" || fail "$form: README.txt does not name the signer '$signer'"
    grep -q 'osslsigncode.*"sign"' "$dir.execve" || fail "$form: no osslsigncode sign among the commands run"
    for secret in password pin; do
        [[ $form == p12 && $secret == pin || $form == p11 && $secret == password ]] && continue
        ! grep -qF "$(<"$pki/$secret")" "$dir.execve" || fail "$form: the $secret is on a command line: $(grep -F "$(<"$pki/$secret")" "$dir.execve" | head -1)"
    done
    unset -n key
done

# What must not verify: a flipped byte, a CA that did not sign the certificate, a certificate
# that is not for code signing.
if [[ -f $work/p12/$name.zip ]]; then
    signed=$work/p12/unpacked/$name/pebits-x64.exe
    cp "$signed" "$work/flipped.exe"
    printf '\x55' | dd of="$work/flipped.exe" bs=1 seek=4096 conv=notrunc status=none
    cmp -s "$signed" "$work/flipped.exe" && fail "the byte at 4096 was 0x55 already"
    osslsigncode sign -certs "$pki/timestamp.pem" -key "$pki/timestamp.key" -h sha256 \
        -in "$source/build/package/$name/pebits-x64.exe" -out "$work/not-for-code.exe" >/dev/null 2>&1
    while read -r exe ca why; do
        ! verify "$work/$exe" "$pki/$ca" || fail "verify passes for $why"
    done <<EOF
flipped.exe ca.pem an exe with one byte flipped
p12/unpacked/$name/pebits-x64.exe other-ca.pem an exe checked against another CA
not-for-code.exe ca.pem an exe signed with a certificate without codeSigning
EOF
fi

# A key that is given but does not work: the package stops with its one line, not OpenSSL's
# errors, and leaves no zip (nor signatures, build record or folder) where a signed one was before.
cp "$pki/codesign.pem" "$pki/chain-only.pem"
while IFS='|' read -r why settings line; do
    [[ -d $work/p12 ]] || break
    dir=$work/failed
    rm -rf "$dir" "$dir".*
    cp -r "$work/p12" "$dir"
    eval "settings=($settings)"
    if package "$dir" "${settings[@]}"; then
        fail "$why: the package was made"
    else
        grep -qxF "   pebits package: $line" "$dir.log" || fail "$why: not the line '$line' in: $(grep -v '^\[' "$dir.log" | head -4 | tr '\n' ' ')"
        ! grep -qE 'error:[0-9A-F]{8}:|^Failed' "$dir.log" || fail "$why: osslsigncode's errors are shown: $(grep -m1 -E 'error:|^Failed' "$dir.log")"
    fi
    left=$(cd "$dir" && ls -d ./*.zip ./*.p7s ./*-buildinfo.txt "$name" 2>/dev/null || true)
    [[ -z $left ]] || fail "$why: left behind: $left"
done <<EOF
wrong password|"\${p12[@]/%password/wrong}"|cannot sign pebits-x64.exe with the PKCS#12 file: wrong password or PIN in PEBITS_SIGN_PASSWORD_FILE
wrong PIN|"\${p11[@]/%pin/wrong}"|cannot sign pebits-x64.exe with the PKCS#11 token: wrong password or PIN in PEBITS_SIGN_PASSWORD_FILE
missing token key|"\${p11[@]/%pebits-codesign;type=private/absent;type=private}"|cannot sign pebits-x64.exe with the PKCS#11 token: no private key on the token at PEBITS_SIGN_KEY 'pkcs11:token=pebits-test;object=absent;type=private'
PIN in the key's URI|"\${p11[@]/%type=private/type=private;pin-value=1234}"|PEBITS_SIGN_KEY holds a PIN: put the PIN in the file PEBITS_SIGN_PASSWORD_FILE names instead
EOF

# release/check-release.sh, against the unsigned package that package_test.sh built twice: it
# passes on both signed zips and fails where an exe or a detached signature is not the release's,
# signed or not.
release() {  # a copy of the p12 release in $work/$1, changed by the command $2
    rm -rf "$work/$1"
    mkdir "$work/$1"
    cp "$work/p12/$name.zip" "$work/p12/"*.p7s "$work/$1/"
    unzip -q "$work/$1/$name.zip" -d "$work/$1/unpacked"
    (cd "$work/$1/unpacked/$name" && eval "$2" && sha256sum pebits-x64.exe pebits-x86.exe pebits-arm64.exe README.txt LICENSE.txt >SHA256SUMS)
    (cd "$work/$1/unpacked" && rm "../$name.zip" && zip -q -X -D "../$name.zip" "$name/pebits-x64.exe" "$name/pebits-x86.exe" "$name/pebits-arm64.exe" "$name/README.txt" "$name/LICENSE.txt" "$name/SHA256SUMS")
}
grow_certificates() {  # EXE BYTES: the certificate table (its size) and its one entry (its length)
    local directory
    directory=$(pe_data_directory "$1" "$pe_certificate_table")
    add_u32 "$1" $((directory + 4)) "$2"
    add_u32 "$1" "$(pe_u32 "$1" "$directory")" "$2"
}
add_u32() { pe_put_u32 "$1" "$2" $(($(pe_u32 "$1" "$2") + $3)); }  # FILE OFFSET DELTA
# expect WHAT EXPECTED COMMAND...: COMMAND passes where EXPECTED is empty; otherwise it fails,
# and each line of EXPECTED stands in its output.
expect() {
    local what=$1 expected=$2 line
    shift 2
    if "$@" </dev/null >"$work/check.log" 2>&1; then
        [[ -z $expected ]] || fail "$what passes"
    elif [[ -z $expected ]]; then
        fail "$what fails: $(grep -m2 FAIL "$work/check.log" | tr '\n' ' ')"
    else
        while IFS= read -r line; do
            grep -qF "$line" "$work/check.log" || fail "$what: not '$line' in: $(grep FAIL "$work/check.log" | tr '\n' ' ')"
        done <<<"$expected"
    fi
}
if [[ -f $work/p12/$name.zip && -f $work/p11/$name.zip ]]; then
    # Another build of the same source: the unstripped exe, signed with the same key.
    release swapped "rm pebits-x64.exe && osslsigncode sign -pkcs12 '$pki/codesign.p12' -readpass '$pki/password' -h sha256 -in '$source/build/win64/pebits.exe' -out pebits-x64.exe >/dev/null && rm ../../$name-x64.exe.p7s && osslsigncode extract-signature -in pebits-x64.exe -out ../../$name-x64.exe.p7s >/dev/null"
    release other-signature "cp -f '$work/p11/$name-x86.exe.p7s' ../../"
    # A changed arm64 exe, one byte of its code, signed with the same key.
    cp "$source/build/package/$name/pebits-arm64.exe" "$work/changed-arm64.exe"
    printf '\x01' | dd of="$work/changed-arm64.exe" bs=1 seek=4096 conv=notrunc status=none
    release changed-arm64 "rm pebits-arm64.exe && osslsigncode sign -pkcs12 '$pki/codesign.p12' -readpass '$pki/password' -h sha256 -in '$work/changed-arm64.exe' -out pebits-arm64.exe >/dev/null && rm ../../$name-arm64.exe.p7s && osslsigncode extract-signature -in pebits-arm64.exe -out ../../$name-arm64.exe.p7s >/dev/null"
    # Bytes after the signature inside the certificate table (its size and the entry's length
    # grown to hold them), which removing the signature alone would not show.
    release appended "printf 'appended' >>pebits-x86.exe && grow_certificates pebits-x86.exe 8"
    # The unsigned release, its x64 exe another build of the same source (the unstripped one).
    release unsigned "cp -f '$source/build/package/$name/'* . && rm ../../*.p7s && cp -f '$source/build/win64/pebits.exe' pebits-x64.exe"
    # A file more than the rebuild's, in SHA256SUMS as the others (a DLL that the exe would load
    # from beside itself), and a file fewer: the zip's own list of entries is compared.
    release extra "printf 'MZ' >version.dll"
    (cd "$work/extra/unpacked/$name" && sha256sum version.dll >>SHA256SUMS && cd .. &&
        zip -q -X -D "../$name.zip" "$name/version.dll" "$name/SHA256SUMS")
    release fewer "true"
    zip -q -d "$work/fewer/$name.zip" "$name/LICENSE.txt"
    # SHA256SUMS of the unsigned build beside the signed exes: the rebuild's own sums match, the
    # users' `sha256sum -c` in the released folder does not.
    release stale-sums "true"
    cp -f "$source/build/package/$name/SHA256SUMS" "$work/stale-sums/unpacked/$name/"
    (cd "$work/stale-sums/unpacked" && zip -q -X -D "../$name.zip" "$name/SHA256SUMS")
    files="$name/pebits-x64.exe $name/pebits-x86.exe $name/pebits-arm64.exe $name/README.txt"
    while IFS='|' read -r zip expected; do
        expect "check-release on $zip" "${expected:+FAIL: $expected}" release/check-release.sh --rebuilt "$unsigned" "$work/$zip"
    done <<EOF
p12/$name.zip|
p11/$name.zip|
swapped/$name.zip|pebits-x64.exe: without its signature it is not the rebuilt exe
other-signature/$name.zip|pebits-x86.exe: $name-x86.exe.p7s is not the signature in the exe
changed-arm64/$name.zip|pebits-arm64.exe: without its signature it is not the rebuilt exe
appended/$name.zip|pebits-x86.exe: the rebuild with its signature attached is not the released exe
unsigned/$name.zip|pebits-x64.exe: unsigned, and not the rebuilt exe
extra/$name.zip|the zip holds $files $name/LICENSE.txt $name/SHA256SUMS $name/version.dll , not $files $name/LICENSE.txt $name/SHA256SUMS
fewer/$name.zip|the zip holds $files $name/SHA256SUMS , not $files $name/LICENSE.txt $name/SHA256SUMS
stale-sums/$name.zip|SHA256SUMS does not match the released files
EOF
    # With its build record beside it, a release whose exe differs names each package whose
    # version is another here.
    mkdir "$work/recorded"
    cp "$work/swapped/$name.zip" "$work/swapped/"*.p7s "$work/recorded/"
    sed 's/^zip: .*/zip: 0.1-1/' "$work/p12/$buildinfo" >"$work/recorded/$buildinfo"
    expect "check-release on a swapped exe with its build record" "FAIL: pebits-x64.exe: without its signature it is not the rebuilt exe
FAIL: the release was built with zip 0.1-1, here $(dpkg-query -W -f='${Version}' zip); a rebuilt exe differs" \
        release/check-release.sh --rebuilt "$unsigned" "$work/recorded/$name.zip"
    # A good release whose record is of another point release: the exes are the rebuild's byte
    # for byte, so it passes, and names each difference.
    mkdir "$work/point-release"
    cp "$work/p12/$name.zip" "$work/p12/"*.p7s "$work/point-release/"
    debian_here=$(cat /etc/debian_version)
    debian_other=13.0
    [[ $debian_here != "$debian_other" ]] || debian_other=13.1
    sed "s/^Debian: .*/Debian: $debian_other/; s/^zip: .*/zip: 0.1-1/" "$work/p12/$buildinfo" >"$work/point-release/$buildinfo"
    expect "check-release on a good release with the record of Debian $debian_other" "" \
        release/check-release.sh --rebuilt "$unsigned" "$work/point-release/$name.zip"
    line="check-release: $buildinfo: built with Debian $debian_other, here $debian_here; zip 0.1-1, here $(dpkg-query -W -f='${Version}' zip), and the exes are the same all the same"
    grep -qxF "$line" "$work/check.log" || fail "check-release on the record of Debian $debian_other: not '$line' in: $(grep "$buildinfo" "$work/check.log")"

    # release/verify-release.sh as the release workflow runs it on a published release's files,
    # with a tag that names this commit, in a throwaway clone that has this tree's scripts. The
    # clone takes no tags: the checkout of a tag's run holds that tag already.
    clone_head "$source" "$work/clone"
    cp -R release cmake "$work/clone/"
    git -C "$work/clone" tag "v$version" "$(git rev-parse HEAD)"
    while IFS='|' read -r published expected; do
        mkdir "$work/published-$published"
        cp "$work/$published/$name.zip" "$work/$published/"*.p7s "$work/published-$published/"
        expect "verify-release on the $published release" "${expected//|/$'\n'}" \
            "$work/clone/release/verify-release.sh" --rebuilt "$unsigned" "v$version" "$work/published-$published"
    done <<EOF
p12|
swapped|FAIL: pebits-x64.exe: without its signature it is not the rebuilt exe|verify-release: FAIL: $name.zip is not the build of v$version
EOF
    # A good release with a file more beside it, a DLL that the exe would load from its folder:
    # refused with its FAIL line and exit status 1, though the zip itself is good.
    mkdir "$work/published-planted"
    cp "$work/p12/$name.zip" "$work/p12/"*.p7s "$work/p12/$buildinfo" "$work/published-planted/"
    printf 'MZ' >"$work/published-planted/version.dll"
    status=0
    "$work/clone/release/verify-release.sh" --rebuilt "$unsigned" "v$version" "$work/published-planted" >"$work/check.log" 2>&1 || status=$?
    ((status == 1)) || fail "verify-release on a good release beside version.dll: exit status $status, not 1"
    grep -qF "verify-release: FAIL: v$version's release holds version.dll" "$work/check.log" ||
        fail "verify-release on a good release beside version.dll: not its FAIL line in: $(tail -2 "$work/check.log")"
    # The tag behind HEAD, as in a checkout of main for last week's tag, HEAD's README.txt
    # template another: the good release is the tag's build, and the check says it checked the tag.
    echo "A line of a later commit." >>"$work/clone/docs/README.txt.in"
    git -C "$work/clone" -c user.name=t -c user.email=t@t commit -q -m "A later README.txt" -- docs/README.txt.in
    expect "verify-release on the p12 release, HEAD a commit past v$version" "" \
        "$work/clone/release/verify-release.sh" --rebuilt "$unsigned" "v$version" "$work/published-p12"
    grep -qxF "check-release: v$version is the commit $(git rev-parse --short HEAD)" "$work/check.log" ||
        fail "verify-release, HEAD past v$version: not the tag's commit in: $(grep -m1 'is the commit' "$work/check.log")"

    # release/check-signed.sh before publishing: the signed package (its signatures and build
    # record beside it, as the package step leaves them) against the draft's unsigned zip and
    # record, as `gh release download` leaves them. A signed zip of another toolchain (the draft's
    # record names another version of a package) is refused with a line that names it; so are a
    # signed exe that is not the draft's build and a draft whose zip is signed already.
    for draft in good other-toolchain signed-draft; do
        mkdir "$work/draft-$draft"
        cp "$unsigned" "$(dirname "$unsigned")/$buildinfo" "$work/draft-$draft/"
    done
    sed -i 's/^\(g++-mingw-w64-x86-64-posix\): .*/\1: 0.1-1/' "$work/draft-other-toolchain/$buildinfo"
    cp -f "$work/p11/$name.zip" "$work/draft-signed-draft/"
    cp "$work/p12/$buildinfo" "$work/swapped/"
    here_gxx=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
    while IFS='|' read -r draft signed expected; do
        expect "check-signed on the $signed package against the $draft draft" "$expected" \
            release/check-signed.sh "$work/draft-$draft/$name.zip" "$work/$signed/$name.zip"
    done <<EOF
good|p12|
good|p11|
other-toolchain|p12|check-signed: FAIL: the signed zip was built with g++-mingw-w64-x86-64-posix $here_gxx, the draft's with g++-mingw-w64-x86-64-posix 0.1-1
good|swapped|check-release: FAIL: pebits-x64.exe: without its signature it is not the rebuilt exe
signed-draft|p12|check-signed: FAIL: the draft's pebits-x64.exe is signed already
EOF
fi

# Wine's WinVerifyTrust, the throwaway CA trusted in the prefix for the run. Wine tells a bad
# digest and a missing signature, but it also passes an exe whose root is not trusted or whose
# certificate is not for code signing; so the osslsigncode checks above are the gate for trust.
# trust_check.exe is a program of the win64 build (tests/CMakeLists.txt), brought up to date.
if [[ -f $work/p12/$name.zip ]]; then
    cmake --build build/win64 --target trust_check >"$work/trust-build.log" 2>&1 ||
        { cat "$work/trust-build.log" >&2; echo "FAIL: cannot build trust_check.exe" >&2; exit 1; }
    openssl x509 -in "$pki/ca.pem" -outform DER -out "$work/ca.der"
    cp "$work/p12/unpacked/$name/pebits-x86.exe" "$work/signed-x86.exe"
    cp "$work/p12/unpacked/$name/pebits-x64.exe" "$work/signed-x64.exe"
    cp "$source/build/package/$name/pebits-x64.exe" "$work/unsigned-x64.exe"
    (cd "$work" && "$source/cmake/wine.sh" run "$source/build/win64/tests/trust_check.exe" ca.der signed-x64.exe signed-x86.exe flipped.exe unsigned-x64.exe) \
        >"$work/trust.log" 2>&1 || fail "trust_check.exe failed: $(tail -2 "$work/trust.log")"
    while read -r exe expected; do
        tr -d '\r' <"$work/trust.log" | grep -qxF "$expected $exe" || fail "WinVerifyTrust on $exe is not $expected: $(grep -F "$exe" "$work/trust.log")"
    done <<'EOF'
signed-x64.exe 0x00000000
signed-x86.exe 0x00000000
flipped.exe 0x80096010
unsigned-x64.exe 0x800B0100
EOF
fi

((failures == 0)) || exit 1
echo "signing_test: signed through a PKCS#12 file and a PKCS#11 token, verified, refused, checked for release, asked Wine"
