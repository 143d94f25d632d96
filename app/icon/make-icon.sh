#!/usr/bin/env bash
# Usage: app/icon/make-icon.sh   Draws the icon (draw_icon.py) and makes app/pebits.ico from it
# with icoutils' icotool: 16 to 64 px as 32-bit bitmaps, 256 px PNG-compressed, as Windows
# wants. Also refreshes docs/icon-16.png, icon-32.png and icon-256.png. The build uses the
# committed .ico and needs neither Python nor icotool.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 app/icon/draw_icon.py "$work"
icotool -c -o app/pebits.ico "$work"/icon-{16,20,24,32,40,48,64}.png -r "$work"/icon-256.png
for size in 16 32 256; do cp "$work/icon-$size.png" "docs/icon-$size.png"; done
icotool -l app/pebits.ico
