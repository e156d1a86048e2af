#!/usr/bin/env bash
# Renders the program icon's PNGs from its SVG (needs rsvg-convert, package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48; do
  rsvg-convert -w "$size" -h "$size" orvane12-updater.svg -o "orvane12-updater-$size.png"
done
