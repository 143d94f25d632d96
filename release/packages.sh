# The Debian 12 packages that build the Windows download and check a release, named once for
# ./test, the workflows and release/check-release.sh. Sourced: it only sets variables.

# The Windows build (the presets configure the tests too, hence googletest), the zip and its check.
windows_build_packages=(cmake make googletest g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
    binutils-mingw-w64 zip unzip osslsigncode)
# The one osslsigncode that signs and checks releases, from bookworm-backports: bookworm's 2.5
# writes and accepts other signature files than 2.9, and has no built-in TSA for the tests.
osslsigncode_version=2.9-1~bpo12+1
# The packages whose versions make the download's bytes, recorded beside it (release/buildinfo.sh).
buildinfo_packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64
    binutils-mingw-w64-i686 osslsigncode zip cmake)
