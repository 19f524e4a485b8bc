#!/usr/bin/env bash
# Renders the SVG icons into the PNG sizes that are committed beside them (for
# desktops and Qt builds without an SVG renderer). Run after changing an SVG;
# needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for svg in *.svg; do
  for size in 48 128; do
    mkdir -p "${size}x${size}"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "${size}x${size}/${svg%.svg}.png"
  done
done
