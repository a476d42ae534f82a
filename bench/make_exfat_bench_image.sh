#!/usr/bin/env bash
# Makes the exFAT benchmark image: an SDXC-like card of 4 GiB (mkfs.exfat's own cluster size
# for it, 32 KiB) written through a real exFAT driver (the kernel's where it has one, else
# exfat-fuse over a loop device), as a camera and its owner leave it: DCIM/100CANON to
# 105CANON with 300 photos (real JPEGs from ImageMagick, 0.1-2 MB), MOVIES/Summer and
# MOVIES/Autumn with 24 random-content stand-ins for movies (20-65 MB each, 1 GB in all).
# Four of the first movies are deleted before the rest is written, so that later files fill
# their holes and go into FAT chains; then every tenth photo is deleted, and the folder
# 105CANON with its photos. Beside the image it writes IMAGE.truth.tsv: path, size, SHA-256
# and deleted (1 when removed) of every file written, with a header line.
# Needs root, /dev/fuse and a free loop device. The image is a sparse file: only the 1.1 GB
# written takes room on disk; it builds in about a minute and a half. `fls -f exfat -r -p`
# lists every path of the truth list, the deleted ones marked deleted; two files are in FAT
# chains with gaps (a photo of 103CANON and a movie of MOVIES/Autumn).
#   bash bench/make_exfat_bench_image.sh /tmp/exfat4g.img
# Optional arguments after the image: its size in GiB (4), the number of photos (300, in
# folders of 50) and the MiB of movies (1024), e.g. an 8 GiB card with 600 photos and 2 GB
# of movies:
#   bash bench/make_exfat_bench_image.sh /tmp/exfat8g.img 8 600 2048
#
# What to run and measure (warm cache, the machine otherwise idle, best of several runs):
#   cat /tmp/exfat4g.img > /dev/null
#   build/release/bench/scan_image --controllers none /tmp/exfat4g.img
#   build/release/bench/scan_image --controllers exfat --list-candidates /tmp/exfat4g.img
#   build/release/bench/scan_image --controllers exfat --list-tree 0 --recover /tmp/out /tmp/exfat4g.img
# - the candidate line reads fs=exFAT; the tree holds every path of the truth list, the
#   deleted ones marked, and the recovered live files match its SHA-256 column;
# - seconds grow in proportion to the image's size: compare this image with one made with
#   twice the size, photos and movies (the second example above); the exfat run stays close
#   to the run with no controllers;
# - peak_rss_kb stays under 100 MB (102400 KB) for the scan and for the tree.
# Before the exFAT controller, on the shared 8-core machine (other builds running, so only a
# rough guide): cat 0.7 s; no controllers 1.4-2.9 s; carving 2.0-4.6 s, 300 hits (every
# photo, the deleted ones too); peak_rss_kb 5,700-6,900.
set -euo pipefail
out="${1:-/tmp/exfat4g.img}"
gib="${2:-4}"
photos="${3:-300}"
movies_mib="${4:-1024}"
export TZ=UTC LC_ALL=C.UTF-8
work=$(mktemp -d)
mnt="$work/mnt"
mkdir -p "$mnt"
loop=""
cleanup() {
    mountpoint -q "$mnt" && umount "$mnt"
    [[ -n "$loop" ]] && losetup -d "$loop"
    rm -rf "$work"
}
trap cleanup EXIT

# A pool of 24 photos of different sizes, made four at a time; the folders get copies of them.
seq 1 24 | xargs -P 4 -I{} bash -c '
    i={}; w=$((800 + 100 * i)); h=$((w * 3 / 4))
    convert -seed "$i" -size "${w}x${h}" plasma:fractal -quality $((80 + i % 15)) "$1/p$i.jpg"' _ "$work"

rm -f "$out"
truncate -s "${gib}G" "$out"
loop=$(losetup -f --show "$out")
mkfs.exfat -L BENCH_EXFAT "$loop" > /dev/null
tune.exfat -I 0xbe4c4e47 "$loop" > /dev/null
if ! { grep -qw exfat /proc/filesystems && mount -t exfat "$loop" "$mnt" 2>/dev/null; }; then
    mount.exfat-fuse "$loop" "$mnt" > /dev/null
fi

truth="$out.truth.tsv"
printf 'path\tsize\tsha256\tdeleted\n' > "$truth"
sum() { sha256sum < "$1" | cut -d' ' -f1; }
declare -A pool_sum
for i in $(seq 1 24); do pool_sum[$i]=$(sum "$work/p$i.jpg"); done

put_photo() {  # number
    local n="$1" folder=$((100 + ($1 - 1) / 50)) p=$((($1 - 1) % 24 + 1))
    local path="DCIM/${folder}CANON/IMG_$(printf %04d "$n").JPG"
    mkdir -p "$mnt/DCIM/${folder}CANON"
    cp "$work/p$p.jpg" "$mnt/$path"
    touch -d "@$((1722506400 + 97 * n))" "$mnt/$path"
    printf '%s\t%s\t%s\t0\n' "$path" "$(stat -c %s "$work/p$p.jpg")" "${pool_sum[$p]}" >> "$truth"
}
# Random stand-ins for movies, written straight into the volume; prints their truth lines.
put_movies() {  # folder first last total-mib
    python3 - "$mnt" "$1" "$2" "$3" "$4" >> "$truth" <<'PY'
import hashlib, os, random, sys
root, name, first, last, total = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
folder = os.path.join(root, name)
os.makedirs(folder, exist_ok=True)
count = last - first + 1
for n in range(first, last + 1):
    rng = random.Random(n)
    size = int((total << 20) / count * rng.uniform(0.5, 1.5))
    h = hashlib.sha256()
    with open(os.path.join(folder, 'MVI_%04d.MP4' % n), 'wb') as f:
        left = size
        while left:
            chunk = rng.randbytes(min(left, 1 << 22))
            h.update(chunk)
            f.write(chunk)
            left -= len(chunk)
    print('%s/MVI_%04d.MP4\t%d\t%s\t0' % (name, n, size, h.hexdigest()))
PY
}
gone() {  # path-in-volume: removes it and marks it, and what it held, deleted in the truth list
    rm -rf "${mnt:?}/$1"
    awk -F'\t' -v OFS='\t' -v g="$1" '$1 == g || index($1, g "/") == 1 { $4 = 1 } { print }' \
        "$truth" > "$truth.new"
    mv "$truth.new" "$truth"
}

half=$((photos / 2))
movies=24
for n in $(seq 1 "$half"); do put_photo "$n"; done
put_movies MOVIES/Summer 1 $((movies / 2)) $((movies_mib / 2))
# Every third of the first movies goes: the photos and movies written next fill the holes
# and run on past the next file, in FAT chains. They go into other folders, since the driver
# gives a deleted file's entries to the next file made in its folder.
for n in $(seq 3 3 $((movies / 2))); do gone "MOVIES/Summer/MVI_$(printf %04d "$n").MP4"; done
for n in $(seq $((half + 1)) "$photos"); do put_photo "$n"; done
put_movies MOVIES/Autumn $((movies / 2 + 1)) "$movies" $((movies_mib / 2))
for n in $(seq 10 10 "$photos"); do
    path="DCIM/$((100 + (n - 1) / 50))CANON/IMG_$(printf %04d "$n").JPG"
    [[ -e "$mnt/$path" ]] && gone "$path"
done
[[ -d "$mnt/DCIM/105CANON" ]] && gone DCIM/105CANON
sync
umount "$mnt"
losetup -d "$loop"
loop=""
echo "$out"
echo "$truth: $(($(wc -l < "$truth") - 1)) files, $(awk -F'\t' '$4 == 1' "$truth" | wc -l) deleted"
