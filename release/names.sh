# Sourced by the release scripts and the package tests: the release's file names, from
# release/names.txt (which the package step reads too), without running anything.
#   release_names VERSION   sets `package` (pebits-VERSION-windows: the zip without ".zip", its
#                           folder, the start of its signatures' names) and `buildinfo`; fails
#                           for a VERSION that is not X.Y.Z
#   release_version ZIP     prints the version that ZIP is named for; fails for any other name
release_names_file=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/names.txt
# release_template KEY: names.txt's name for KEY, @VERSION@ in it.
release_template() { awk -v key="$1" '$1 == key { print $2; found = 1; exit } END { exit !found }' "$release_names_file"; }
release_names() {
    local template
    [[ $1 =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "names.sh: the version '$1' is not X.Y.Z" >&2; return 1; }
    template=$(release_template package) || return
    package=${template//@VERSION@/$1}
    template=$(release_template buildinfo) || return
    buildinfo=${template//@VERSION@/$1}
}
release_version() {
    local template prefix suffix file version
    template=$(release_template package).zip || return
    prefix=${template%%@VERSION@*} suffix=${template#*@VERSION@}
    file=$(basename "$1")
    version=${file#"$prefix"}
    version=${version%"$suffix"}
    if [[ $file != "$prefix"*"$suffix" || ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
        echo "names.sh: $file is not the name of a pebits zip, $template with X.Y.Z for @VERSION@" >&2
        return 1
    fi
    echo "$version"
}
