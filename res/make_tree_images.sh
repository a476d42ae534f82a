#!/usr/bin/env bash
# Draws the artwork of the file trees and the result tab strip into res/bitmaps/<id>.png:
#   204        check-box cells of the file trees, 4 cells of 16 x 19 on red (the mask colour):
#              not drawn, empty box, partly checked (filled square), ticked
#   202, 205-209  tree icons, 16 x 16: folder, picture, play, monitor, document, archive
#   188-191    report-list and thumbnail buttons (normal, and hover/pressed/disabled)
#   298, 299   "Preview" button with an eye (normal, hover)
#   211, 237   search button with a magnifier (normal, hover)
# The icons come from the Adwaita icon theme (/usr/share/icons/Adwaita, CC-BY-SA 3.0 /
# LGPL-3, see /usr/share/doc/adwaita-icon-theme/copyright). The PNGs are committed; run this
# again only to change the artwork.
set -euo pipefail
cd "$(dirname "$0")/bitmaps"
adw=/usr/share/icons/Adwaita/16x16
font=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
draw() { convert -define png:exclude-chunks=date,time "$@"; }

# --- 204: check boxes. Each cell is 16 wide and 19 high; the box is 13 x 13, centred.
cell() { # NAME, then the drawing inside the box
  local out=$1; shift
  draw -size 16x19 xc:red +antialias -fill white -stroke '#5A6B80' -strokewidth 1 \
    -draw 'rectangle 1,3 13,15' "$@" -strip "png24:/tmp/tree_cell_$out.png"
}
draw -size 16x19 xc:red -strip png24:/tmp/tree_cell_0.png
cell 1
cell 2 -stroke none -fill '#2F6FC0' -draw 'rectangle 4,6 11,13'
cell 3 -stroke '#1E5AA8' -strokewidth 2 -fill none -draw 'polyline 4,9 6.5,12.5 11.5,5.5'
draw /tmp/tree_cell_0.png /tmp/tree_cell_1.png /tmp/tree_cell_2.png /tmp/tree_cell_3.png +append \
  -strip png24:204.png
rm -f /tmp/tree_cell_[0-3].png

# --- Tree icons from the theme.
icon() { draw "$adw/$2" -resize 16x16 -strip "png32:$1.png"; }
icon 202 places/folder.png
icon 205 mimetypes/image-x-generic.png
icon 206 mimetypes/video-x-generic.png
icon 207 devices/computer.png
icon 208 mimetypes/x-office-document.png
icon 209 mimetypes/package-x-generic.png

# --- Tab-strip buttons: a symbolic glyph on a light face; the pressed/disabled face is the
# darker "on" look that marks the view on show.
face() { # OUT WIDTH HEIGHT FILL BORDER GLYPH GLYPH-COLOUR [TEXT]
  local glyph=/tmp/tree_glyph.png
  draw "$adw/$6" -fill "$7" -colorize 100 "png32:$glyph"
  if [ $# -ge 8 ]; then
    draw -size "$2x$3" "xc:$4" -fill none -stroke "$5" -draw "rectangle 0,0 $(($2 - 1)),$(($3 - 1))" \
      "$glyph" -geometry +4+$((($3 - 16) / 2)) -composite \
      -stroke none -fill '#1F2D40' -font "$font" -pointsize 12 -gravity west -annotate +24+0 "$8" \
      -strip "png24:$1.png"
  else
    draw -size "$2x$3" "xc:$4" -fill none -stroke "$5" -draw "rectangle 0,0 $(($2 - 1)),$(($3 - 1))" \
      "$glyph" -gravity center -composite -strip "png24:$1.png"
  fi
  rm -f "$glyph"
}
face 188 24 19 '#F4F6F9' '#B8C2CF' actions/view-list-symbolic.symbolic.png '#3A4A60'
face 189 24 19 '#CFE0F5' '#007ACC' actions/view-list-symbolic.symbolic.png '#0B4F8A'
face 190 24 19 '#F4F6F9' '#B8C2CF' actions/view-grid-symbolic.symbolic.png '#3A4A60'
face 191 24 19 '#CFE0F5' '#007ACC' actions/view-grid-symbolic.symbolic.png '#0B4F8A'
face 298 80 19 '#F4F6F9' '#B8C2CF' actions/view-reveal-symbolic.symbolic.png '#3A4A60' Preview
face 299 80 19 '#CFE0F5' '#007ACC' actions/view-reveal-symbolic.symbolic.png '#0B4F8A' Preview
face 211 20 16 '#F4F6F9' '#2E69AF' actions/edit-find-symbolic.symbolic.png '#2E69AF'
face 237 20 16 '#CFE0F5' '#2E69AF' actions/edit-find-symbolic.symbolic.png '#0B4F8A'
