#!/usr/bin/env bash
# Makes a camera card as cameras and phones leave them: a 512 MiB disk with an MBR and one
# FAT32 partition at sector 8192, 160 photos of 0.1 to 5 MB in DCIM/100CANON and DCIM/101CANON,
# then quick-formatted (a new FAT over the partition, the photos' clusters left as they were).
# Three photos in four are JPEGs with Exif (Make, Model, date) and an embedded thumbnail; the
# fourth is a PNG as libpng writes it, in IDAT chunks of 8 KiB. The pictures have content of
# their own: plasma, gradients and noise at various sizes and qualities.
#   bash bench/make_camera_card.sh /tmp/camera512.img
# Needs ImageMagick (convert), exiftool (libimage-exiftool-perl), pnmtopng (netpbm: libpng's own
# 8 KiB chunks; ImageMagick's are 32 KiB), mtools, dosfstools, sfdisk.
set -euo pipefail
out="${1:-/tmp/camera512.img}"
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mib=512 start=8192 photos=160

# Photo `n` (1-based) into $work/DCIM/<folder>/: its picture, size and quality from `n`.
make_photo() {
  local n=$1 work=$2
  local dir="$work/DCIM/$((n <= 80 ? 100 : 101))CANON"
  local widths=(1152 1600 2048 2592 2592 3008 3264 3648)
  local png_widths=(320 480 640 800 960 1040)
  local qualities=(75 80 85 88 92)
  local colours=(red-blue navy-gold green-white orange-purple black-skyblue)
  local source
  case $((n % 3)) in
    0) source=(plasma:fractal) ;;
    1) source=(gradient:${colours[n % 5]} -attenuate 0.2 +noise Gaussian) ;;
    2) source=(plasma:${colours[n % 5]} -attenuate 0.3 +noise Uniform -blur 0x0.6) ;;
  esac
  if ((n % 4 == 0)); then
    local w=${png_widths[(n / 4) % 6]}
    convert -seed "$n" -size "${w}x$((w * 3 / 4))" "${source[@]}" ppm:- | pnmtopng > "$dir/IMG_$((1000 + n)).PNG"
    return
  fi
  # Noise over a gradient weighs little in a JPEG: only the larger sizes.
  local w=${widths[n % 3 == 1 ? 4 + n % 4 : n % 8]} q=${qualities[n % 5]} photo="$dir/IMG_$((1000 + n)).JPG"
  convert -seed "$n" -size "${w}x$((w * 3 / 4))" "${source[@]}" -quality "$q" "$photo"
  convert "$photo" -thumbnail 160x120 -quality 80 "$work/thumb_$n.jpg"
  exiftool -q -overwrite_original -Make=Canon "-Model=Canon EOS $((n % 3 == 0 ? 80 : 200))D" \
    "-DateTimeOriginal=2023:06:$(printf %02d $((n % 28 + 1))) 10:$(printf %02d $((n % 60))):00" \
    -Orientation#=1 "-ThumbnailImage<=$work/thumb_$n.jpg" "$photo"
  rm "$work/thumb_$n.jpg"
}
export -f make_photo

mkdir -p "$work/DCIM/100CANON" "$work/DCIM/101CANON"
seq 1 "$photos" | xargs -P 4 -I{} bash -c 'make_photo {} "$0"' "$work"

part="$work/part.img" sectors=$((mib * 2048 - start))
mkfs.fat -C -F 32 -s 8 -h "$start" -n CANON "$part" $((sectors / 2)) > /dev/null
mcopy -s -i "$part" "$work/DCIM" ::/
# The quick format: a new boot sector, FATs and root folder; the photos' clusters stay.
mkfs.fat -F 32 -s 8 -h "$start" -n CANON "$part" > /dev/null

rm -f "$out"
truncate -s $((mib << 20)) "$out"
echo "$start,,c" | sfdisk -q "$out"
dd if="$part" of="$out" bs=1M seek=$((start / 2048)) conv=notrunc status=none
du -b "$work/DCIM"/*/* | awk '{n++; b += $1; if (min == "" || $1 < min) min = $1; if ($1 > max) max = $1}
  END {printf "%d photos, %.0f MB, %.2f-%.2f MB each\n", n, b / 1e6, min / 1e6, max / 1e6}' >&2
echo "$out"
