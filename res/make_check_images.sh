#!/usr/bin/env bash
# Draws the check images of the list headers and lists: bitmap 142, four 16 x 16 cells in
# a row (not drawn, empty box, partly checked, ticked box) on pure red, the mask colour.
# The PNG is committed; run this again only to change the artwork.
set -euo pipefail
cd "$(dirname "$0")/bitmaps"
frame='#5A6B82'
convert -define png:exclude-chunks=date,time -size 64x16 xc:'#FF0000' +antialias \
  -fill white -stroke "$frame" -strokewidth 1 \
  -draw 'rectangle 18,2 29,13' -draw 'rectangle 34,2 45,13' -draw 'rectangle 50,2 61,13' \
  -stroke none -fill '#2F6FC0' -draw 'rectangle 37,5 42,10' \
  -stroke '#1F4F9A' -strokewidth 2 -fill none -draw 'polyline 52,8 55,11 59,4' \
  -strip png24:142.png
