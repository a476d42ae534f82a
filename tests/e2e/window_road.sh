#!/usr/bin/env bash
# The window's end-to-end test: the built program under a real X server (Xvfb), driven only
# with xdotool clicks and keys, as a user would, over disk images attached read-only as
# loop devices. Two roads, each ending with the window closed and "Did you want to exit?"
# answered Yes:
#  - lost files: "Lost File Recovery", the image's FAT partition in the device list, Scan,
#    the result page (a preview opened and closed with Escape), every file ticked, Recover
#    into a folder typed into the folder picker;
#  - a lost partition: the same disk with its partition table wiped, "Lost Partition
#    Recovery", the disk's row, Scan, the partition found ticked, Scan, every file ticked,
#    Recover.
# The recovered files are compared with the originals by SHA-256.
# Screenshots of each step land in OUTPUT_DIR/screenshots.
# Exits 0 on success, 1 on failure, 77 (skipped) where no loop device can be attached.
# Usage: window_road.sh APP DEVICE_ROW_HELPER OUTPUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" == --inside-x ]]; then
  shift
  # The X server is taken only once it answers; 75 asks the caller for another one.
  display_answers() { xdotool getdisplaygeometry >/dev/null 2>&1; }
  for ((tries = 0; tries < 50; tries++)); do
    display_answers && break
    sleep 0.2
  done
  display_answers || exit 75
  # shellcheck source=tests/e2e/drive_window.sh
  source "$here/drive_window.sh"
  exit 0
fi

app=$(realpath "$1")
row_helper=$(realpath "$2")
output=$3
for tool in xvfb-run xdotool import compare sfdisk mkfs.vfat mcopy losetup sha256sum; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed (scripts/install-deps.sh test installs it)"; exit 1; }
done
rm -rf "$output"
mkdir -p "$output/screenshots"
output=$(realpath "$output")
work=$(mktemp -d /tmp/opr-e2e.XXXXXX)
loop=""
lost_loop=""
cleanup() {
  local pid
  while read -r pid; do kill "$pid" 2>/dev/null || true; done 2>/dev/null <"$work/app.pid" || true
  [[ -n "$loop" ]] && losetup -d "$loop" 2>/dev/null || true
  [[ -n "$lost_loop" ]] && losetup -d "$lost_loop" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

bash "$here/make_disk_image.sh" "$work/image"
if ! loop=$(losetup -r -P --show -f "$work/image/disk.img" 2>"$work/losetup.err"); then
  loop=""
  echo "SKIPPED: no loop device can be attached here: $(tr '\n' ' ' <"$work/losetup.err")"
  exit 77
fi
echo "The disk image is attached read-only as $loop"

# The same disk with its partition table wiped: its partition is lost, its contents are not.
cp "$work/image/disk.img" "$work/image/lost.img"
dd if=/dev/zero of="$work/image/lost.img" bs=512 count=1 conv=notrunc status=none
lost_loop=$(losetup -r -P --show -f "$work/image/lost.img") || { echo "FAILED: a second loop device cannot be attached"; exit 1; }
echo "The disk image without its partition table is attached read-only as $lost_loop"

# A fresh home and XDG folders, so no setting or saved scan comes in or leaks out.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
export LSAN_OPTIONS=suppressions=$here/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export E2E_APP=$app E2E_ROW_HELPER=$row_helper E2E_OUTPUT=$output E2E_WORK=$work E2E_LOOP=$loop E2E_LOST_LOOP=$lost_loop
# Each try asks for a display number of its own, from a random start, so an X server left
# over or starting beside this one is never taken for it.
for attempt in 1 2 3; do
  status=0
  xvfb-run -a -n $((100 + RANDOM % 800)) -e "$output/xvfb.log" -s "-screen 0 1280x1024x24" \
    bash "$0" --inside-x || status=$?
  [[ $status -eq 75 ]] || exit "$status"
  echo "The X server did not answer (try $attempt of 3); its output:"
  tail -n 20 "$output/xvfb.log" || true
done
echo "FAILED: no X server answered"
exit 1
