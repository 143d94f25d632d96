#!/usr/bin/env bash
# The Debian 12 packages that build the Windows download and check a release, named once for
# ./test, the workflows and release/check-release.sh.
#
#   source release/packages.sh                 Sets the variables below and defines the functions;
#                                              nothing else.
#   release/packages.sh install [PACKAGE...]   As root: installs the Windows build's packages and
#                                              each PACKAGE (NAME, NAME:i386 or NAME=VERSION);
#                                              osslsigncode at $osslsigncode_version, from
#                                              bookworm-backports, which it adds as an apt source
#                                              from the mirror that this machine's apt sources
#                                              name for bookworm. Does nothing, not even an apt-get
#                                              update, when all are installed at those versions.

# The Windows build (the presets configure the tests too, hence googletest), the zip, its
# SOURCE_DATE_EPOCH (the commit's time, from git) and its check.
windows_build_packages=(cmake make googletest g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
    binutils-mingw-w64 zip unzip git osslsigncode)
# The one osslsigncode that signs and checks releases, from bookworm-backports: bookworm's 2.5
# writes and accepts other signature files than 2.9, and has no built-in TSA for the tests.
osslsigncode_version=2.9-1~bpo12+1

# The enabled binary entries of apt's sources (its one-line files and its deb822 .sources files,
# where apt finds them), one line each: SUITE URI KEYRING, KEYRING "-" unless the entry's
# Signed-By names a keyring file.
apt_sources() {
    local list parts
    eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
    local one_line=() deb822=()
    [[ ! -f $list ]] || one_line+=("$list")
    shopt -s nullglob
    one_line+=("$parts"/*.list)
    deb822=("$parts"/*.sources)
    shopt -u nullglob
    if ((${#one_line[@]})); then
        # deb [ option=value ... ] URI SUITE COMPONENT...
        awk '{ sub(/#.*/, "") }
            $1 == "deb" {
                keyring = "-"; i = 2
                if ($2 ~ /^\[/) {
                    for (; i <= NF; i++) {
                        if ($i ~ /^\[?signed-by=\//) { keyring = $i; sub(/^\[?signed-by=/, "", keyring); sub(/\]$/, "", keyring) }
                        if ($i ~ /\]$/) break
                    }
                    i++
                }
                if (i + 1 <= NF) print $(i + 1), $i, keyring
            }' "${one_line[@]}"
    fi
    if ((${#deb822[@]})); then
        # Stanzas apart by empty lines; a field's value goes on in lines that begin with a space.
        awk 'BEGIN { RS = ""; FS = "\n" }
            {
                delete field; key = ""
                for (n = 1; n <= NF; n++) {
                    if ($n ~ /^#/) continue
                    if ($n ~ /^[ \t]/) { if (key != "") field[key] = field[key] " " $n; continue }
                    key = tolower(substr($n, 1, index($n, ":") - 1))
                    field[key] = substr($n, index($n, ":") + 1)
                }
                if (tolower(field["enabled"]) ~ /no/ || (" " field["types"] " ") !~ /[ \t]deb[ \t]/) next
                keyring = field["signed-by"]; gsub(/^[ \t]+|[ \t]+$/, "", keyring)
                if (keyring !~ /^\/[^ \t]*$/) keyring = "-"
                suites = split(field["suites"], suite, /[ \t]+/)
                uris = split(field["uris"], uri, /[ \t]+/)
                for (s = 1; s <= suites; s++)
                    for (u = 1; u <= uris; u++)
                        if (suite[s] != "" && uri[u] != "") print suite[s], uri[u], keyring
            }' "${deb822[@]}"
    fi
}

# apt_mirror SUITE: the first URI and keyring ("-" for apt's own) that apt's sources give for
# SUITE, as "URI KEYRING"; fails, saying so, when none does.
apt_mirror() {
    local mirror
    mirror=$(apt_sources | awk -v suite="$1" '$1 == suite { print $2, $3; exit }')
    [[ -n $mirror ]] || { echo "packages.sh: no apt source of this machine names $1" >&2; return 1; }
    echo "$mirror"
}

# install_packages PACKAGE...: as `install` above, for exactly the PACKAGEs named.
install_packages() {
    local package name version status missing=() seen=" "
    for package in "$@"; do
        [[ $package != osslsigncode ]] || package=osslsigncode=$osslsigncode_version
        [[ $seen != *" $package "* ]] || continue
        seen+="$package "
        name=${package%%=*}
        version=${package#"$name"}
        status=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null) || status=
        if [[ -z $version ]]; then
            [[ $status == "install ok installed "* ]] || missing+=("$package")
        else
            [[ $status == "install ok installed ${version#=}" ]] || missing+=("$package")
        fi
    done
    ((${#missing[@]})) || return 0
    if ((EUID != 0)); then
        echo "packages.sh: installing ${missing[*]} takes root" >&2
        return 1
    fi
    if [[ " ${missing[*]} " == *" osslsigncode="* ]] && ! apt_sources | awk '$1 == "bookworm-backports" { found = 1 } END { exit !found }'; then
        local mirror keyring parts
        mirror=$(apt_mirror bookworm) || return
        read -r mirror keyring <<<"$mirror"
        [[ $keyring != - ]] || keyring=/usr/share/keyrings/debian-archive-keyring.gpg
        eval "$(apt-config shell parts Dir::Etc::sourceparts/d)"
        parts=${parts%/}/bookworm-backports.sources
        printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: %s\n' \
            "$mirror" "$keyring" >"$parts" || return
        echo "packages.sh: added bookworm-backports from $mirror ($parts)"
    fi
    # An i386 package needs the architecture before the package lists are fetched.
    if [[ " ${missing[*]} " == *:i386[\ =]* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386 || return
    fi
    apt-get update -q || return
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -euo pipefail
    case ${1:-} in
        install) shift && install_packages "${windows_build_packages[@]}" "$@" ;;
        *)
            echo "usage: release/packages.sh install [PACKAGE...]" >&2
            exit 2
            ;;
    esac
fi
