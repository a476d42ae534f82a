#!/usr/bin/env bash
# Draws the program's bitmaps into res/bitmaps/<resource id>.png with ImageMagick and the
# Liberation fonts. The PNGs are committed; run this again only to change the artwork.
# Pure white is the transparent colour of every bitmap drawn transparently, so the
# headings and the logo keep their text free of white edges (no antialiasing).
set -euo pipefail
cd "$(dirname "$0")/bitmaps"
font=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
draw() { convert -define png:exclude-chunks=date,time "$@"; }

# button ID WIDTH HEIGHT FILL BORDER TEXT
button() {
  draw -size "$2x$3" "xc:$4" -fill none -stroke "$5" -draw "rectangle 0,0 $(($2 - 1)),$(($3 - 1))" \
    -stroke none -fill white -font "$font" -pointsize "$7" -gravity center -annotate +0+0 "$6" \
    -strip "png24:$1.png"
}
# Normal and hover states of the navigation buttons, 114 x 28.
nav() { button "$1" 114 28 '#3F6FB5' '#2B4F86' "$3" 13; button "$2" 114 28 '#5B8BD0' '#2B4F86' "$3" 13; }
nav 131 130 Back
nav 132 133 Scan
nav 198 199 Refresh
nav 254 256 Recover
nav 195 192 Home
nav 197 193 Support
nav 177 176 Delete
nav 290 291 Resume
# Update button of the new-version banner, 50 x 20; Cancel of the waiting panel, 69 x 22.
button 275 50 20 '#E08A1E' '#B06A10' Update 11
button 276 50 20 '#F0A040' '#B06A10' Update 11
button 280 69 22 '#8C8C8C' '#6E6E6E' Cancel 12
button 281 69 22 '#A8A8A8' '#6E6E6E' Cancel 12

# heading ID WIDTH HEIGHT TEXT POINTS: dark text on the transparent white.
heading() {
  draw -size "$2x$3" xc:white +antialias -fill '#273856' -font "$font" -pointsize "$5" \
    -gravity west -annotate +4+0 "$4" -strip "png24:$1.png"
}
heading 245 200 42 'Lost File Recovery' 17
heading 246 200 42 'Lost Partition Recovery' 17
heading 247 200 42 'Scan Result List' 17
heading 278 300 40 'Orvane Photo Recovery' 22

# Application icon: a blue disk with a white photo frame.
draw -size 64x64 xc:none -fill '#3F6FB5' -draw 'roundrectangle 2,2 61,61 10,10' \
  -fill white -draw 'rectangle 14,18 49,45' -fill '#E08A1E' -draw 'polygon 17,42 28,28 36,37 40,32 46,42' \
  -strip png32:128.png
