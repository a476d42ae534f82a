#!/usr/bin/env bash
# Draws the two shadows of the thumbnail view, read at run time: res/1.png under a
# thumbnail and res/2.png to its right, grey fading to transparent; the view stretches them
# to the thumbnail's size. ImageMagick only; the PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")"
draw() { convert -define png:exclude-chunks=date,time "$@"; }
draw -size 16x9 gradient:'rgba(0,0,0,0.35)-rgba(0,0,0,0)' -rotate -90 -strip png32:2.png
draw -size 16x9 gradient:'rgba(0,0,0,0.35)-rgba(0,0,0,0)' -strip png32:1.png
