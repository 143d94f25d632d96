# Sourced by the package tests, from the source tree, after `cmake --build build/win64 --target
# package`: `version` (the win64 build's), `package` and `buildinfo` (release/names.sh) and
# `zip`, the full path of that version's zip in build/package; exits when there is none.
source release/names.sh
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win64/CMakeCache.txt 2>/dev/null)
[[ -n $version ]] || { echo "FAIL: no win64 build to take the version from: run cmake --preset win64" >&2; exit 1; }
release_names "$version"
zip=$PWD/build/package/$package.zip
[[ -f $zip ]] || { echo "FAIL: no $package.zip in build/package: cmake --build build/win64 --target package" >&2; exit 1; }
