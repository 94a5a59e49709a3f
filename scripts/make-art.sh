#!/usr/bin/env bash
# Draws the installer's side picture and icon (our own art) into the given folder.
set -euo pipefail
out=${1:-.}
# Side picture, 93 x 302: a deep blue gradient with an arrow dropping into an open box.
convert -size 93x302 gradient:'#2f6cbc'-'#0b2547' \
  -stroke none -fill '#ffffff' \
  -draw "rectangle 19,90 25,141" -draw "rectangle 68,90 74,141" -draw "rectangle 19,135 74,141" \
  -fill '#f5b82e' -draw "rectangle 41,38 52,92" -draw "polygon 30,88 63,88 46.5,114" \
  -fill '#ffffff22' -draw "rectangle 19,150 74,151" \
  -dither None -colors 64 -type Palette -compress RLE BMP3:"$out/zubsfx.bmp"
# Icon at 16 and 32 pixels, drawn at 48 and scaled; 8-bit colour keeps the stub small.
tmp=$(mktemp -d)
for s in 16 32; do
  convert -size 48x48 xc:'#1f5aa6' -stroke none -fill '#ffffff' \
    -draw "rectangle 7,20 12,41" -draw "rectangle 36,20 41,41" -draw "rectangle 7,36 41,41" \
    -fill '#f5b82e' -draw "rectangle 19,4 29,21" -draw "polygon 11,19 37,19 24,34" \
    -resize "${s}x${s}" -alpha off -dither None -colors 32 PNG8:"$tmp/icon$s.png"
done
convert "$tmp/icon16.png" "$tmp/icon32.png" "$out/zubsfx.ico"
rm -r "$tmp"
