#!/usr/bin/env bash
# Usage: release/buildinfo.sh write VERSION FILE   (the package step runs it)
#        release/buildinfo.sh compare FILE
# write: records in FILE what built pebits VERSION's download here: the Debian release and the
# exact version of each package that makes its bytes (release/packages.sh's buildinfo_packages),
# "none" for what is missing, one "NAME: VERSION" a line. compare: prints a line for each of
# them whose version here is another than FILE's and exits 1 if there is one; exits 2 when FILE
# is no such record.
set -euo pipefail
source "$(dirname "$0")/packages.sh"

# NAME VERSION lines for this machine, the release first.
installed() {
    local package version
    echo "Debian $(cat /etc/debian_version 2>/dev/null || echo none)"
    for package in "${buildinfo_packages[@]}"; do
        version=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true)
        echo "$package ${version:-none}"
    done
}

case ${1:-}:$# in
    write:3)
        {
            echo "# pebits $2: what built it, as dpkg names it"
            installed | sed 's/ /: /'
        } >"$3"
        ;;
    compare:2)
        record=$2
        [[ -f $record && $(head -1 "$record") == "# pebits "* ]] ||
            { echo "buildinfo: $record is no record of a pebits build" >&2; exit 2; }
        differs=0
        while read -r name here; do
            built=$(awk -v key="$name: " 'index($0, key) == 1 { print substr($0, length(key) + 1); exit }' "$record")
            if [[ -z $built ]]; then
                echo "buildinfo: $record names no $name" >&2
                exit 2
            fi
            if [[ $built != "$here" ]]; then
                echo "$name $built, here $here"
                differs=1
            fi
        done < <(installed)
        exit "$differs"
        ;;
    *)
        sed -n '2,3p' "$0" >&2
        exit 2
        ;;
esac
