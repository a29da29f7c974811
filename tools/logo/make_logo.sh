#!/bin/sh
# Draws the program's logo with ImageMagick and writes assets/logo_ls.png (256 x 256) and
# assets/logo_ls.ico (a Windows icon with 16, 24, 32, 48, 64, 128 and 256 pixel images).
# Usage: tools/logo/make_logo.sh   (from the source tree's top folder)
set -eu
out=${1:-assets}
mkdir -p "$out"
font=$(fc-match -f '%{file}' 'DejaVu Sans:bold')
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A blue rounded tile, a lighter ring of two arrows (the sync) and "LS" in the middle. The ring
# is a full circle with two gaps painted over in the tile's colour.
convert -size 256x256 xc:none \
    -fill '#1f6aa5' -draw 'roundrectangle 8,8 247,247 44,44' \
    -fill none -stroke '#9cc8ea' -strokewidth 14 -draw 'circle 128,128 128,40' \
    -stroke none -fill '#1f6aa5' \
    -draw 'polygon 128,128 24.1,188.0 8.5,138.5 15.2,87.0' \
    -draw 'polygon 128,128 231.9,68.0 247.5,117.5 240.8,169.0' \
    -stroke none -fill '#9cc8ea' \
    -draw 'polygon 221.5,74 186.9,94 218.2,108.2' \
    -draw 'polygon 34.5,182 69.1,162 37.8,147.8' \
    -fill white -font "$font" -pointsize 92 -gravity center -annotate +0+4 'LS' \
    -depth 8 "PNG32:$tmp/logo.png"

cp "$tmp/logo.png" "$out/logo_ls.png"
for size in 16 24 32 48 64 128 256; do
    convert "$tmp/logo.png" -resize ${size}x${size} -depth 8 "PNG32:$tmp/logo_$size.png"
done
convert "$tmp"/logo_16.png "$tmp"/logo_24.png "$tmp"/logo_32.png "$tmp"/logo_48.png \
    "$tmp"/logo_64.png "$tmp"/logo_128.png "$tmp"/logo_256.png "$out/logo_ls.ico"
