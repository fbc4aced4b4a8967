#!/usr/bin/env bash
# Renders Tavrel's icon (data/icons/tavrel.svg) to the PNG sizes of the hicolor theme. Run it
# after changing the drawing and commit the PNGs: the build and the package use them as they are.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" tavrel.svg --output "tavrel-$size.png"
done
