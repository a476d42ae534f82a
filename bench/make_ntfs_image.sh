#!/usr/bin/env bash
# Makes the NTFS benchmark image: a 1 GiB NTFS volume (mkntfs, 4 KiB clusters) filled through
# an ntfs-3g mount with 40 folders of 100 files each: photos copied from the carving fixtures
# (about one in three) and small text files, a quarter of the photos deleted afterwards,
# and 300 MB of random bytes in large files so that the volume holds data beyond the metadata.
#
# Needs root, /dev/fuse and Debian's ntfs-3g.
# Usage: bash bench/make_ntfs_image.sh IMAGE
set -euo pipefail
IMAGE=${1:?usage: make_ntfs_image.sh IMAGE}
HERE="$(cd "$(dirname "$0")" && pwd)"
PHOTOS="$HERE/../tests/engine/raw/fixtures"
MNT="$(mktemp -d)"
cleanup() {
  mountpoint -q "$MNT" && umount "$MNT"
  rmdir "$MNT"
}
trap cleanup EXIT
rm -f "$IMAGE"
truncate -s 1G "$IMAGE"
mkntfs -F -Q -q -s 512 -c 4096 -L bench "$IMAGE" >/dev/null 2>&1
ntfs-3g "$IMAGE" "$MNT"
mapfile -t photos < <(ls "$PHOTOS"/*.jpg "$PHOTOS"/*.png "$PHOTOS"/*.gif)
n=0
for d in $(seq -w 1 40); do
  mkdir -p "$MNT/album$d"
  for f in $(seq -w 1 100); do
    if (( (n % 3) == 0 )); then
      p=${photos[$(( n % ${#photos[@]} ))]}
      cp "$p" "$MNT/album$d/photo$f.${p##*.}"
    else
      head -c $(( 200 + n % 3000 )) /dev/urandom | base64 > "$MNT/album$d/note$f.txt"
    fi
    n=$((n + 1))
  done
done
for i in 1 2 3; do head -c 100M /dev/urandom > "$MNT/big$i.bin"; done
find "$MNT" -name 'photo*' | awk 'NR % 4 == 0' | xargs -d '\n' rm -f
umount "$MNT"
