#!/usr/bin/env bash
# Recovers the files of an image made by bench/make_modern_image.py with PhotoRec and with
# scan_image, and prints how long each took and, type by type, what each gave back:
#
#   bench/run_modern_compare.sh IMAGE WORKDIR [SCAN_IMAGE]
#
# SCAN_IMAGE is build/release/bench/scan_image by default. WORKDIR gets photorec/ (PhotoRec's
# recup_dir.* folders) and photorec.log, ours/ (scan_image's "Recovered Files") and ours.txt
# (scan_image's output); the folders are emptied first. PhotoRec runs as a black box, every file type
# enabled, on the whole image:
#   photorec /log /d WORKDIR/photorec/recup_dir /cmd IMAGE partition_none,fileopt,everything,enable,search
# scan_image runs the carving controller alone, lists its hits and recovers them:
#   scan_image --controllers raw --list-hits --recover WORKDIR/ours IMAGE
# The image is read once before, to warm the page cache. The table is compare_carved.py's,
# against IMAGE.truth.tsv.
set -euo pipefail

if [ $# -lt 2 ]; then
    sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
image=$(realpath "$1") work=$2
scan_image=${3:-$here/../build/release/bench/scan_image}
truth=$image.truth.tsv
[ -r "$truth" ] || { echo "run_modern_compare: no truth $truth" >&2; exit 2; }

rm -rf "$work/photorec" "$work/ours"
mkdir -p "$work/photorec" "$work/ours"
work=$(realpath "$work")
cat "$image" > /dev/null

start=$(date +%s.%N)
(cd "$work" &&
    photorec /log /d "$work/photorec/recup_dir" /cmd "$image" partition_none,fileopt,everything,enable,search \
        > /dev/null 2>&1)
end=$(date +%s.%N)
echo "photorec seconds=$(echo "$end - $start" | bc)"

start=$(date +%s.%N)
"$scan_image" --controllers raw --list-hits --recover "$work/ours" "$image" > "$work/ours.txt"
end=$(date +%s.%N)
echo "scan_image seconds=$(echo "$end - $start" | bc) (scan and recovery)"
grep -E '^(recovered_bytes|scanned_bytes)' "$work/ours.txt"
echo
python3 "$here/compare_carved.py" --image "$image" "$truth" PhotoRec="$work/photorec" ours="$work/ours"
