# Sourced by cmake/wine.sh, the benchmarks and the tests: where Debian's Wine packages put Wine's
# programs and its own Windows DLLs. bench/CMakeLists.txt reads wine_x64_dlls from here too.
wine64=/usr/lib/wine/wine64          # the x64 loader (wine64); alone it never starts an x86 program
wine32=/usr/lib/wine/wine            # the x86 loader (wine32:i386)
wine32_preloader=/usr/lib/wine/wine-preloader  # its preloader (wine32-preloader:i386)
wineserver=/usr/lib/wine/wineserver
wine_x64_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows  # Wine's x64 PE files (wine64)
wine_x86_dlls=/usr/lib/i386-linux-gnu/wine/i386-windows      # Wine's x86 PE files (wine32:i386)
[[ -x $wine64 ]] || wine64=$(command -v wine64 || echo /usr/bin/wine64)
[[ -x $wineserver ]] || wineserver=$(command -v wineserver || echo /usr/bin/wineserver)
