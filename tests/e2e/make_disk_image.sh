#!/usr/bin/env bash
# Makes the disk image of the window's end-to-end test in OUT_DIR:
#   disk.img      a 40 MiB MBR disk (sfdisk) with one 32 MiB FAT16 partition from sector 2048
#                 and unallocated space behind it;
#   originals/    the photos as they were written, in the folders the test expects back:
#     live/<FOLDER>/<NAME>      files present on the volume,
#     deleted/<FOLDER>/<NAME>   files deleted with mdel (their clusters are left intact),
#     carved/<NAME>             photos written into free clusters of the volume that no
#                               directory entry names, found again only by their content.
# The photos are drawn with ImageMagick from fixed shapes and texts, without dates, so every
# run makes the same bytes. Needs imagemagick, dosfstools, mtools and fdisk (sfdisk).
# Usage: make_disk_image.sh OUT_DIR
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/originals/live" "$out/originals/deleted" "$out/originals/carved" "$out/draw"
draw() { convert -define png:exclude-chunks=date,time "$@"; }

# One picture with a caption, so that each file differs from every other.
photo() { # OUT WIDTH HEIGHT COLOURS CAPTION [options]
  local file=$1 w=$2 h=$3 colours=$4 caption=$5; shift 5
  draw -size "${w}x${h}" gradient:"$colours" \
    -fill '#C03030' -draw "rectangle 0,0 $((w / 4)),$((h / 4))" \
    -fill '#30A050' -draw "circle $((w * 3 / 4)),$((h * 3 / 4)) $((w * 3 / 4 + h / 8)),$((h * 3 / 4))" \
    -fill white -font Liberation-Sans -pointsize $((h / 8)) -gravity center -annotate +0+0 "$caption" \
    -strip "$@" "$file"
}

live() { # FOLDER NAME WIDTH HEIGHT COLOURS [options]
  local folder=$1 name=$2; shift 2
  mkdir -p "$out/originals/live/$folder"
  photo "$out/originals/live/$folder/$name" "$1" "$2" "$3" "$name" "${@:4}"
}
deleted() { # FOLDER NAME WIDTH HEIGHT COLOURS [options]
  local folder=$1 name=$2; shift 2
  mkdir -p "$out/originals/deleted/$folder"
  photo "$out/originals/deleted/$folder/$name" "$1" "$2" "$3" "$name" "${@:4}"
}

live DCIM/100PHOTO IMG_0001.JPG 640 480 '#2060C0-#F0D080' -quality 88
live DCIM/100PHOTO IMG_0002.JPG 600 400 '#802060-#F0F0A0' -quality 85 -interlace Plane
live DCIM/101PHOTO IMG_0101.JPG 480 360 '#206040-#C0E0F0' -quality 90
live DCIM/101PHOTO SUNSET.PNG 320 240 '#F08020-#402080'
live HOLIDAY BEACH.JPG 512 384 '#20A0C0-#F0E0B0' -quality 86
live HOLIDAY MAP.PNG 300 200 '#E0E0E0-#206020'
deleted DCIM/100PHOTO IMG_0003.JPG 560 420 '#A02020-#20A0A0' -quality 87
deleted HOLIDAY BOAT.PNG 280 210 '#2020A0-#F0F020'
photo "$out/originals/carved/CARVED1.JPG" 500 375 '#606060-#F0A0A0' CARVED1 -quality 84
photo "$out/originals/carved/CARVED2.JPG" 420 300 '#104080-#A0F0A0' CARVED2 -quality 89
photo "$out/originals/carved/CARVED3.PNG" 260 180 '#F0F0F0-#A02080' CARVED3

# The volume: folders, the live photos, then the ones to delete, then the deletions.
part=$out/draw/part.img
truncate -s 32M "$part"
mkfs.vfat -F 16 -n PHOTOS "$part" >/dev/null
export MTOOLS_SKIP_CHECK=1
put() { # SOURCE_ROOT
  local file rel
  while IFS= read -r file; do
    rel=${file#"$1"/}
    local dir=${rel%/*} parent=""
    IFS=/ read -ra parts <<<"$dir"
    for p in "${parts[@]}"; do
      parent+="/$p"
      mmd -D s -i "$part" "::$parent" 2>/dev/null || true
    done
    mcopy -i "$part" "$file" "::/$rel"
  done < <(find "$1" -type f | LC_ALL=C sort)
}
put "$out/originals/live"
put "$out/originals/deleted"
while IFS= read -r file; do
  mdel -i "$part" "::/${file#"$out/originals/deleted/"}"
done < <(find "$out/originals/deleted" -type f | LC_ALL=C sort)

# The carved photos go into clusters well behind the last one mtools used: the start of the
# data area comes from the boot sector, each photo starts on a cluster of its own.
u16() { od -An -tu2 -j "$1" -N2 "$part" | tr -d ' '; }
u8() { od -An -tu1 -j "$1" -N1 "$part" | tr -d ' '; }
bytes_per_sector=$(u16 11)
sectors_per_cluster=$(u8 13)
reserved=$(u16 14)
fats=$(u8 16)
root_entries=$(u16 17)
fat_sectors=$(u16 22)
data_start=$(((reserved + fats * fat_sectors) * bytes_per_sector + root_entries * 32))
cluster=$((sectors_per_cluster * bytes_per_sector))
offset=$((data_start + (24 * 1024 * 1024 / cluster) * cluster))
for file in "$out"/originals/carved/*; do
  dd if="$file" of="$part" bs=1 seek="$offset" conv=notrunc status=none
  size=$(stat -c %s "$file")
  offset=$((offset + ((size + cluster - 1) / cluster + 4) * cluster))
done

# The disk: an MBR with the volume as its one partition (type 6, FAT16), 6 MiB left free.
disk=$out/disk.img
truncate -s 40M "$disk"
printf 'label: dos\nstart=2048, size=65536, type=6\n' | sfdisk -q "$disk"
dd if="$part" of="$disk" bs=512 seek=2048 conv=notrunc status=none
rm -rf "$out/draw"
