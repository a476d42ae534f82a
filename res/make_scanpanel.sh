#!/usr/bin/env bash
# Draws the scan panel's bitmaps into res/bitmaps/<resource id>.png: its Cancel, Pause and
# Resume buttons (69 x 22, normal and hover) and the 32 x 32 pictures beside the counts of
# photos found by type. The pictures are built on the Adwaita icon theme's
# 32x32/mimetypes/image-x-generic.png (Adwaita, CC-BY-SA 3.0 / LGPL-3, as shipped by Debian's
# adwaita-icon-theme), with a type badge drawn over it. The PNGs are committed; run this
# again only to change the artwork.
set -euo pipefail
cd "$(dirname "$0")/bitmaps"
font=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
photo=/usr/share/icons/Adwaita/32x32/mimetypes/image-x-generic.png
draw() { convert -define png:exclude-chunks=date,time "$@"; }

# button ID FILL BORDER GLYPH TEXT: a rounded button with a small glyph before its text.
button() {
  draw -size 69x22 xc:white -fill "$2" -stroke "$3" -draw 'roundrectangle 0,0 68,21 4,4' \
    -stroke none -fill white -draw "$4" \
    -font "$font" -pointsize 11 -gravity west -annotate +22+0 "$5" -strip "png24:$1.png"
}
cross='polygon 9,7 11,7 13,9 15,7 17,7 14,11 17,15 15,15 13,13 11,15 9,15 12,11'
bars='rectangle 9,6 11,16 rectangle 14,6 16,16'
play='polygon 10,6 10,16 18,11'
button 200 '#8C8C8C' '#6E6E6E' "$cross" Cancel
button 201 '#A8A8A8' '#6E6E6E' "$cross" Cancel
button 212 '#3F6FB5' '#2B4F86' "$bars" Pause
button 213 '#5B8BD0' '#2B4F86' "$bars" Pause
button 214 '#3A9A4A' '#2A7035' "$play" Resume
button 215 '#52B562' '#2A7035' "$play" Resume

# picture ID COLOUR TEXT: the photo icon on white with a coloured type badge at its foot.
picture() {
  draw -size 32x32 xc:white "$photo" -composite \
    -fill "$2" -draw 'roundrectangle 1,20 30,30 2,2' \
    -fill white -font "$font" -pointsize 8 -gravity south -annotate +0+2 "$3" -strip "png24:$1.png"
}
picture 293 '#8E44AD' BMP
picture 295 '#D35400' JPG
picture 296 '#2980B9' PNG
picture 297 '#27AE60' RAW
picture 294 '#C0392B' GIF
# All photos: three photos fanned out, the badge at the right inside the same margin as the
# badges of the types, its word centred in it.
draw -size 32x32 xc:white \
  \( "$photo" -resize 24x24 \) -geometry +8+0 -composite \
  \( "$photo" -resize 24x24 \) -geometry +4+4 -composite \
  \( "$photo" -resize 24x24 \) -geometry +0+8 -composite \
  -fill '#2E69AF' -draw 'roundrectangle 9,20 30,30 2,2' \
  -fill white -font "$font" -pointsize 8 -gravity south -annotate +4+2 ALL -strip png24:238.png
