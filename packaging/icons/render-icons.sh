#!/usr/bin/env bash
# Renders the program's icon (resources/org.toneferry.Toneferry.svg) into the hicolor PNG sizes
# kept under packaging/icons/hicolor. Run it after changing the SVG and commit the PNGs; the
# build itself needs no renderer. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
svg=$here/../../resources/org.toneferry.Toneferry.svg
for size in 16 22 24 32 48 64 128 256; do
    out=$here/hicolor/${size}x${size}/apps
    mkdir -p "$out"
    rsvg-convert --width "$size" --height "$size" --output "$out/org.toneferry.Toneferry.png" "$svg"
done
