#!/usr/bin/env bash
# Draws the preview dialog's buttons into res/bitmaps/<resource id>.png with ImageMagick and
# the Liberation fonts: the previous and next arrows (32 x 32; normal and disabled) and the
# Hex and Text buttons (64 x 22; normal and hover). The PNGs are committed; run this again
# only to change the artwork.
set -euo pipefail
cd "$(dirname "$0")/bitmaps"
font=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
draw() { convert -define png:exclude-chunks=date,time "$@"; }

# arrow ID FILL EDGE POINTS: a round button with a white arrow, on the dialog's background.
arrow() {
  draw -size 128x128 'xc:#FCFCFC' -fill "$2" -stroke "$3" -strokewidth 4 -draw 'circle 64,64 64,6' \
    -stroke none -fill white -draw "polygon $4" -resize 32x32 -strip "png24:$1.png"
}
left='34,64 70,30 70,50 96,50 96,78 70,78 70,98'
right='94,64 58,30 58,50 32,50 32,78 58,78 58,98'
arrow 266 '#3F6FB5' '#2B4F86' "$left"
arrow 268 '#3F6FB5' '#2B4F86' "$right"
arrow 271 '#C8C8C8' '#A8A8A8' "$left"
arrow 272 '#C8C8C8' '#A8A8A8' "$right"

# button ID FILL BORDER TEXT: 64 x 22 with the word in white.
button() {
  draw -size 64x22 "xc:$2" -fill none -stroke "$3" -draw 'rectangle 0,0 63,21' \
    -stroke none -fill white -font "$font" -pointsize 12 -gravity center -annotate +0+0 "$4" \
    -strip "png24:$1.png"
}
button 282 '#3F6FB5' '#2B4F86' Hex
button 283 '#5B8BD0' '#2B4F86' Hex
button 284 '#3F6FB5' '#2B4F86' Text
button 285 '#5B8BD0' '#2B4F86' Text
