# Sourced by the release scripts and the package tests: the release's file names, which
# cmake/package-windows.cmake alone makes.
#   release_names VERSION   sets `package` (pebits-VERSION-windows: the zip without ".zip", its
#                           folder, the start of its signatures' names) and `buildinfo`
#   release_version ZIP     prints the version that ZIP is named for; fails for any other name
release_cmake_script=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/package-windows.cmake
release_names() {
    local names
    names=$(cmake -DVERSION="$1" -DPRINT_NAMES=ON -P "$release_cmake_script") || return
    read -r package buildinfo <<<"$names"
}
release_version() { cmake -DVERSION_OF="$1" -P "$release_cmake_script"; }
