#!/usr/bin/env bash
# Draws the check images of the lists and the thumbnail view (bitmap 142: four 16 x 16
# cells: not drawn (red, the mask colour), empty box, partly checked box, ticked box) and the
# two thumbnail shadows read at run time (res/1.png under a thumbnail, res/2.png to its
# right). ImageMagick only; the PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")"
draw() { convert -define png:exclude-chunks=date,time "$@"; }

box='fill white stroke #5A6F8C stroke-width 1 roundrectangle 1.5,1.5 14.5,14.5 2,2'
draw -size 16x16 xc:'#FF0000' -strip png24:/tmp/check0.png
draw -size 16x16 xc:'#FF0000' +antialias -draw "$box" -strip png24:/tmp/check1.png
draw -size 16x16 xc:'#FF0000' +antialias -draw "$box" -fill '#2F6FD0' -stroke none -draw 'rectangle 4,4 11,11' \
  -strip png24:/tmp/check2.png
draw -size 16x16 xc:'#FF0000' +antialias -draw "$box" -fill none -stroke '#1F5FC0' -strokewidth 2.2 \
  -draw 'polyline 3.5,8 6.5,11.2 12.5,4.2' -strip png24:/tmp/check3.png
draw /tmp/check0.png /tmp/check1.png /tmp/check2.png /tmp/check3.png +append -strip png24:bitmaps/142.png
rm -f /tmp/check0.png /tmp/check1.png /tmp/check2.png /tmp/check3.png

# Shadows: grey fading to transparent, stretched by the view to the thumbnail's size.
draw -size 16x9 gradient:'rgba(0,0,0,0.35)-rgba(0,0,0,0)' -rotate -90 -strip png32:2.png
draw -size 16x9 gradient:'rgba(0,0,0,0.35)-rgba(0,0,0,0)' -strip png32:1.png
