#!/usr/bin/env bash
# Draws the scan-mode page's artwork into res/bitmaps/<resource id>.png: the two big mode
# buttons (170, 171 and 174, 175; 170 x 164), the link to the lost-partition search (920,
# 921; 200 x 22), the file-type strip (253; 480 x 80) and the product banner (258; 536 x 54).
# Pictures come from the Adwaita icon theme of Debian (package adwaita-icon-theme,
# /usr/share/icons/Adwaita; CC-BY-SA-3.0-US or LGPL-3, by the GNOME artists listed in
# /usr/share/doc/adwaita-icon-theme/copyright); texts are set in the Liberation fonts.
# The PNGs are committed; run this again only to change the artwork (needs ImageMagick).
set -euo pipefail
cd "$(dirname "$0")/bitmaps"
theme=/usr/share/icons/Adwaita/512x512
bold=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
regular=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
draw() { convert -define png:exclude-chunks=date,time "$@"; }

# big ID PICTURE CAPTION FILL BORDER: a card with the picture above its caption.
big() {
  draw -size 170x164 xc:white -fill "$4" -stroke "$5" -strokewidth 2 -draw 'roundrectangle 1,1 168,162 12,12' \
    \( "$2" -resize 96x96 \) -gravity north -geometry +0+14 -composite \
    -stroke none -fill '#273856' -font "$bold" -pointsize 15 -gravity south -annotate +0+16 "$3" \
    -strip "png24:$1.png"
}
big 170 "$theme/places/folder-pictures.png" 'Lost File Recovery' '#EEF3FA' '#9FB4D6'
big 171 "$theme/places/folder-pictures.png" 'Lost File Recovery' '#DCE8F8' '#3F6FB5'
big 174 "$theme/places/folder-saved-search.png" 'Scan Result List' '#EEF3FA' '#9FB4D6'
big 175 "$theme/places/folder-saved-search.png" 'Scan Result List' '#DCE8F8' '#3F6FB5'

# link ID COLOUR: underlined text on white.
link() {
  draw -size 200x22 xc:white -fill "$2" -font "$bold" -pointsize 14 -gravity center -annotate +0-1 \
    'Lost Partition Recovery' -stroke "$2" -strokewidth 1 -draw 'line 21,19 178,19' -strip "png24:$1.png"
}
link 920 '#2F5FA5'
link 921 '#E08A1E'

# The file-type strip: seven kinds of file the scan finds, each with its name centred under
# its picture (gravity north: offsets from the strip's middle).
strip=(image-x-generic:Photos video-x-generic:Videos audio-x-generic:Music x-office-document:Documents
       x-office-spreadsheet:Sheets x-office-presentation:Slides package-x-generic:Archives)
args=()
x=6
for entry in "${strip[@]}"; do
  middle=$((x + 32 - 240))
  args+=( \( "$theme/mimetypes/${entry%%:*}.png" -resize 48x48 \) -gravity northwest -geometry "+$((x + 8))+4" -composite
          -fill '#4A5A75' -font "$regular" -pointsize 12 -gravity north -annotate "$(printf '%+d' "$middle")+58" "${entry##*:}" )
  x=$((x + 67))
done
draw -size 480x80 xc:white "${args[@]}" -strip png24:253.png

# The product banner.
draw -size 536x54 xc:white -fill '#273856' -font "$bold" -pointsize 24 -gravity north -annotate +0+4 \
  'Get your lost photos and files back' -fill '#5B6B85' -font "$regular" -pointsize 13 -annotate +0+36 \
  'Choose how to look for them: deleted files, lost partitions or a saved scan' -strip png24:258.png
