#!/usr/bin/env bash
# Makes the FAT benchmark image: a 1 GiB FAT32 volume (4 KiB clusters) holding 2,000
# folders of 5 photos each (10,000 JPEGs of 20-100 KB, about 600 MB), with every tenth
# folder deleted afterwards, as a memory card that has seen some use.
#   bash bench/make_fat_bench_image.sh /tmp/benchfat.img
# Optional arguments after the image: its size in MiB (1024), the number of folders (2000)
# and the width of the smallest photo (200; the others are 80 pixels wider each, and every
# photo is three quarters as high as the smallest is wide plus 50 pixels a step), e.g. a
# 512 MiB card of 160 camera-sized photos (2.3-2.7 MB each, 400 MB in all):
#   bash bench/make_fat_bench_image.sh /tmp/card512.img 512 32 3200
set -euo pipefail
out="${1:-/tmp/benchfat.img}"
mib="${2:-1024}"
folders="${3:-2000}"
width="${4:-200}"
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Five photos of different sizes; every folder gets copies of them.
for i in 1 2 3 4 5; do
  convert -size $((width + 80 * i))x$((width * 3 / 4 + 50 * i)) plasma:fractal -quality 90 "$work/p$i.jpg"
done
mkdir "$work/DCIM"
for d in $(seq -w 1 "$folders"); do
  mkdir "$work/DCIM/$d"
  for i in 1 2 3 4 5; do ln "$work/p$i.jpg" "$work/DCIM/$d/IMG_${d}_$i.JPG"; done
done

rm -f "$out"
mkfs.fat -C -F 32 -s 8 -n BENCH "$out" $((mib * 1024)) > /dev/null
mcopy -s -i "$out" "$work/DCIM" ::/
for d in $(seq -w 10 10 "$folders"); do mdeltree -i "$out" "::/DCIM/$d"; done
echo "$out"
