#!/usr/bin/env bash
# Renders the program icon's PNGs from its SVG (needs rsvg-convert, package librsvg2-bin),
# and the .ico of the Windows program (needs ImageMagick).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48; do
  rsvg-convert -w "$size" -h "$size" orvane12-updater.svg -o "orvane12-updater-$size.png"
done
# The Windows program's icon 128: the three sizes in one .ico (ImageMagick).
convert orvane12-updater-16.png orvane12-updater-32.png orvane12-updater-48.png orvane12-updater.ico
