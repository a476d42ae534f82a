#!/usr/bin/env bash
# Draws the three pictures that the preview shows instead of a file it does not show, read
# at run time from the program's res folder (or its compiled-in copies): preview_failure.bmp
# (a file over 40 MB), failure_encrypted.bmp and failure_error.bmp (nothing could be read).
# Each fills the preview's image page (720 x 529) on white: a file sheet with a coloured
# badge saying why, and the reason in words under it. Drawn at twice the size and scaled
# down so that the edges are smooth; 8-bit run-length BMPs keep the files small.
# ImageMagick and the Liberation fonts only; the BMPs are committed.
set -euo pipefail
cd "$(dirname "$0")"
bold=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
regular=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf

# The file sheet (twice size): a page with a folded corner and a grey photo on it, centred
# above the words.
sheet=(
  -fill '#F4F6F9' -stroke '#BCBCBC' -strokewidth 4
  -draw 'polygon 620,190 770,190 830,250 830,450 620,450'
  -fill '#E3E7ED' -draw 'polygon 770,190 770,250 830,250'
  -stroke none -fill '#D5DCE5' -draw 'rectangle 650,280 800,400'
  -fill '#B7C2D0' -draw 'polygon 650,400 700,330 735,370 760,345 800,400'
  -fill '#C9D2DD' -draw 'circle 770,305 770,290'
)

# picture FILE COLOUR TITLE LINE SIGN...: the sheet, a round badge of COLOUR at its lower
# right corner with the white SIGN (ImageMagick drawing arguments), the title and a line;
# then all of it moved down into the middle of the page.
picture() {
  local file=$1 colour=$2 title=$3 line=$4
  shift 4
  convert -size 1440x1058 xc:white "${sheet[@]}" \
    -stroke white -strokewidth 8 -fill "$colour" -draw 'circle 830,450 830,372' -stroke none "$@" \
    -fill '#333333' -font "$bold" -pointsize 44 -gravity north -annotate +0+580 "$title" \
    -fill '#6E6E6E' -font "$regular" -pointsize 30 -gravity north -annotate +0+656 "$line" \
    -roll +0+84 -resize 720x529 -colors 256 -type Palette -compress RLE -strip "BMP3:$file"
}

# Too large: "40 MB" under an arrow pointing up, on the preview buttons' blue.
picture preview_failure.bmp '#3F6FB5' 'This file is too large to preview' \
  'Files larger than 40 MB are not shown here. Recover the file to open it.' \
  -fill white -draw 'polygon 830,396 806,424 820,424 820,444 840,444 840,424 854,424' \
  -font "$bold" -pointsize 30 -gravity center -annotate +110-55 '40 MB'
# Encrypted: a padlock on amber.
picture failure_encrypted.bmp '#E08A1E' 'This file is encrypted' \
  'Its content is encrypted, so it cannot be shown here.' \
  -fill white -draw 'ellipse 830,440 28,32 0,360' -fill '#E08A1E' -draw 'ellipse 830,440 18,22 0,360' \
  -fill white -draw 'roundrectangle 796,442 864,492 8,8' \
  -fill '#E08A1E' -draw 'circle 830,461 830,452' -draw 'rectangle 826,461 834,478'
# Not read: an exclamation mark on the hint's red.
picture failure_error.bmp '#DB4132' 'This file could not be read' \
  'Its data could not be read from the disk, so there is nothing to show.' \
  -fill white -draw 'roundrectangle 819,400 841,466 8,8' -draw 'circle 830,490 830,477'
