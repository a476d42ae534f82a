#!/usr/bin/env bash
# Draws the device-list icons into res/devices/ from the Adwaita icon theme of Debian
# (package adwaita-icon-theme, /usr/share/icons/Adwaita; licensed CC-BY-SA-3.0-US or
# LGPL-3, by the GNOME artists listed in /usr/share/doc/adwaita-icon-theme/copyright).
# The list draws each icon into 54 x 32 pixels; the files are twice that (108 x 64, the
# picture centred and kept square) so they stay sharp on a high-density screen.
# The PNGs are committed; run this again only to change the artwork (needs ImageMagick).
set -euo pipefail
theme=/usr/share/icons/Adwaita/512x512
out="$(dirname "$0")/devices"
mkdir -p "$out"
draw() { convert -define png:exclude-chunks=date,time "$@"; }
# place SOURCE TARGET [extra ImageMagick operators on the 64 x 64 picture]
place() {
  local source=$1 target=$2
  shift 2
  draw "$source" -resize 64x64 "$@" -background none -gravity center -extent 108x64 -strip "png32:$out/$target"
}
# A hard disk: disks, partitions and volumes.
place "$theme/devices/drive-harddisk.png" disk.png
# A USB stick: the stick of the removable-media picture without the memory card in front
# of it (its right half, mirrored), lying with its plug to the right.
stick="$theme/devices/media-removable.png"
draw \( "$stick" -crop 144x460+340+48 +repage -flop \) \( "$stick" -crop 144x460+340+48 +repage \) +append \
  -rotate -90 -resize 100x56 -background none -gravity center -extent 108x64 -strip "png32:$out/Udisk.png"
# A lost disk (an unallocated area): the hard disk faded, with the unreadable emblem.
draw "$theme/devices/drive-harddisk.png" -resize 64x64 -modulate 100,0 -channel A -evaluate multiply 0.7 +channel \
  \( "$theme/emblems/emblem-unreadable.png" -resize 30x30 \) -gravity southeast -geometry +0+0 -composite \
  -background none -gravity center -extent 108x64 -strip "png32:$out/lostDisk.png"
# A set of disks: saved scans.
place "$theme/devices/drive-multidisk.png" RDisk.png
