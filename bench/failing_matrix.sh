#!/usr/bin/env bash
# Scans the camera card as a failing disk with two builds of scan_image, side by side, and prints
# one markdown table: for each case and each build, how the scan ended, the sectors it could not
# read against the bad sectors the card has, carved hits, the requests and failed reads that
# reached the drive, and the seconds.
#   bash bench/failing_matrix.sh OLD_BUILD NEW_BUILD
# OLD_BUILD and NEW_BUILD are build folders holding bench/scan_image. The card
# (bench/make_camera_card.sh) is served by failing_disk_fuse, built from the source beside this
# script, attached read-only as a loop device, and each build scans /dev/loopN on a mount of its
# own: OLD then NEW for each case in turn. Run as root (FUSE, loop devices); needs libfuse3-dev
# and fuse3, and for the card what make_camera_card.sh needs.
# Settings from the environment:
#   CARD=/tmp/camera512.img   the card, made there when missing (its 128 MiB cut, and the other
#                             card of case 24, go beside it)
#   DELAY_MS=1                the wait of every request at the drive
#   FAIL_DELAY_MS=1           the further wait of each failed one
#   DENSE_DELAY_MS=0          the wait of every request in the dense cases (8, 9, 17, 18), which
#                             read nearly every sector of their bad area alone
#   SCAN_TIMEOUT=300          seconds a scan may take before it is stopped ("timeout")
#   CASES="1 2 ..."           the cases to run (1 to 16 and 19 to 24 by default; 17 and 18 are
#                             8 and 9 over the whole card)
#   LOGS=DIR                  where each scan's output and the drive's log go (a new folder in /tmp)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
card=${CARD:-/tmp/camera512.img}
delay_ms=${DELAY_MS:-1}
fail_delay_ms=${FAIL_DELAY_MS:-1}
dense_delay_ms=${DENSE_DELAY_MS:-0}
scan_timeout=${SCAN_TIMEOUT:-300}
readonly cut_mib=128 card_sectors=1048576 sector_bytes=512

# What is set up at the moment, for the clean-up.
work="" mnt="" server_pid="" loop="" saved_ra="" saved_max_kb="" scan_pid="" watch_pid=""
# The loop device's limits met, by the cases' name for them (own, usb).
declare -A limits_seen

die() {
  echo "failing_matrix: $*" >&2
  exit 1
}

# The loop device's limits as they were, the loop device detached, the drive unmounted.
release_card() {
  if [[ -n $loop ]]; then
    # Both outlive losetup -d: set them back first.
    if [[ -n $saved_max_kb ]]; then echo "$saved_max_kb" > "/sys/block/${loop#/dev/}/queue/max_sectors_kb"; fi
    if [[ -n $saved_ra ]]; then blockdev --setra "$saved_ra" "$loop"; fi
    losetup -d "$loop"
    loop="" saved_ra="" saved_max_kb=""
  fi
  if [[ -n $server_pid ]]; then
    local tries=0
    while mountpoint -q "$mnt" && ! fusermount3 -u "$mnt" 2> /dev/null; do
      ((++tries < 50)) || { kill "$server_pid" 2> /dev/null || true; break; }
      sleep 0.1
    done
    wait "$server_pid" 2> /dev/null || true
    server_pid=""
  fi
}

cleanup() {
  if [[ -n $watch_pid ]]; then kill "$watch_pid" 2> /dev/null || true; fi
  if [[ -n $scan_pid ]]; then
    kill "$scan_pid" 2> /dev/null || true
    wait "$scan_pid" 2> /dev/null || true
  fi
  release_card || true
  if [[ -n $work ]]; then rm -rf "$work"; fi
}

# The cases: a label, the image (card or cut), the loop device's limits (own or usb) and the
# drive's faults as failing_disk_fuse options; case_other: another card goes in when the drop-out
# starts.
declare -a case_label case_image case_limits case_faults case_delay case_other
add_case() {
  local n=$1
  case_label[n]=$2 case_image[n]=$3 case_limits[n]=$4
  shift 4
  case_faults[n]="$*"
}

define_cases() {
  local mib=2048 end_cut=$((cut_mib * 2048))
  add_case 1 "healthy" card own
  add_case 2 "healthy" card usb
  add_case 3 "one bad sector at 8 MiB" card usb --bad $((8 * mib)):1
  add_case 4 "1 in 16 bad over 4 MiB at 128 MiB" card usb --bad-every 16:$((128 * mib)):$((132 * mib))
  add_case 5 "bad area 32-96 MiB" card usb --bad $((32 * mib)):$((64 * mib))
  add_case 6 "dead end: bad from 32 MiB to the end" card usb --bad $((32 * mib)):$((card_sectors - 32 * mib))
  add_case 7 "dead end: bad from 300 MiB to the end" card usb --bad $((300 * mib)):$((card_sectors - 300 * mib))
  add_case 8 "1 in 4 bad over [32, $cut_mib) MiB" cut usb --bad-every 4:$((32 * mib)):$end_cut
  add_case 9 "1 in 64 bad over [32, $cut_mib) MiB" cut usb --bad-every 64:$((32 * mib)):$end_cut
  add_case 10 "weak 1 MiB (reads once) before a bad sector at 64 MiB" card usb \
    --fading $((63 * mib)):$mib --bad $((64 * mib)):1
  add_case 11 "drop-out 1.5 s at 6 MiB, 8 MiB cache" card own --drop-out 12288:1500 --drive-cache 8
  add_case 12 "drop-out 1.5 s at 40 MiB, 64 MiB cache" card own --drop-out 81920:1500 --drive-cache 64
  add_case 13 "drop-out 3 s at 4 MiB, 8 MiB cache" card own --drop-out 8192:3000 --drive-cache 8
  add_case 14 "drop-out 1 s at the first read" card own --drop-out 4096:1000
  add_case 15 "pulled for good at 40 MiB, 64 MiB cache" card own --drop-out 81920:600000 --drive-cache 64
  add_case 16 "pulled for good at 40 MiB, no cache" card own --drop-out 81920:600000
  # Cases 8 and 9 over the whole card, left out by default: at a real card's cost of a failed
  # read they take long.
  add_case 17 "1 in 4 bad over [32, 512) MiB" card usb --bad-every 4:$((32 * mib)):$card_sectors
  add_case 18 "1 in 64 bad over [32, 512) MiB" card usb --bad-every 64:$((32 * mib)):$card_sectors
  # A drop-out longer than the wait for the drive's answer (about 5 s) and shorter than two, the
  # drive's cache holding every sector delivered before it.
  add_case 19 "drop-out 7 s at 6 MiB, a 64 MiB cache holding every kept sector" card own \
    --drop-out 12288:7000 --drive-cache 64
  # The same drop-out later, the cache holding only the last 8 MiB delivered.
  add_case 20 "drop-out 7 s at 40 MiB, an 8 MiB cache (sector 0 outside it)" card own \
    --drop-out 81920:7000 --drive-cache 8
  # Photos that read between a bad area and a dead end: 15 lie wholly in [96, 112) MiB.
  add_case 21 "a readable stretch with photos, 96-112 MiB, between a bad area at 32-96 MiB and a dead end from 112 MiB" \
    card usb --bad $((32 * mib)):$((64 * mib)) --bad $((112 * mib)):$((card_sectors - 112 * mib))
  # A worn stretch amid the photos: the first 8 sectors of every 16 (4 KiB of every 8 KiB) bad
  # from 32 to 96 MiB, 8,192 runs of 8 as --bad ranges.
  local worn=() sector
  for ((sector = 32 * mib; sector < 96 * mib; sector += 16)); do worn+=(--bad "$sector:8"); done
  add_case 22 "worn: 8 bad sectors of every 16 over 64 MiB, 32-96 MiB" card usb "${worn[@]}"
  # The worn card dropping out as the scan reaches the worn stretch's end, for longer than the
  # wait for the drive's answer, the drive's cache holding the last 8 MiB it delivered. From the
  # stretch's first failure on, the drive is asked one sector at a time all over the card: the
  # drop-out starts at the first read of more than one sector at or past 96 MiB.
  local at_worn_end=(--drop-out-min-sectors 2 --drive-cache 8)
  add_case 23 "worn as 22, drop-out 7 s at its end (96 MiB), 8 MiB cache" card usb "${worn[@]}" \
    --drop-out $((96 * mib)):7000 "${at_worn_end[@]}"
  # The same card out at the same place and another card put in meanwhile, answering 2.5 s after
  # the drop-out began: within the wait for the drive's answer, between its asks at 1.75 and 3.25 s.
  add_case 24 "worn as 22, out at its end (96 MiB), another card answering 2.5 s later, 8 MiB cache" \
    card usb "${worn[@]}" --drop-out $((96 * mib)):2500 "${at_worn_end[@]}"
  case_other[24]=1
  local n
  for n in 8 9 17 18; do case_delay[n]=$dense_delay_ms; done
}

# The bad sectors below sector `limit` that the faults FAULTS... make (--bad and --bad-every).
bad_below() {
  local limit=$1 count=0 first every from to
  shift
  while (($#)); do
    case $1 in
      --bad)
        first=${2%%:*} to=$((${2%%:*} + ${2#*:}))
        ((to > limit)) && to=$limit
        ((to > first)) && count=$((count + to - first))
        shift 2 ;;
      --bad-every)
        IFS=: read -r every from to <<< "$2"
        [[ -z $from ]] && from=$every to=$limit
        ((to > limit)) && to=$limit
        ((to > from)) && count=$((count + (to - from + every - 1) / every))
        shift 2 ;;
      *) shift ;;
    esac
  done
  echo "$count"
}

# The camera card, made once and kept; its first $cut_mib MiB as a copy of its own.
prepare_images() {
  [[ -s $card ]] || bash "$here/make_camera_card.sh" "$card" > /dev/null
  (($(stat -c %s "$card") == card_sectors * sector_bytes)) || die "$card is not the 512 MiB camera card"
  cut_image="${card%.img}-cut$cut_mib.img"
  if [[ ! -s $cut_image || $cut_image -ot $card ]]; then
    head -c $((cut_mib << 20)) "$card" > "$cut_image.tmp"
    mv "$cut_image.tmp" "$cut_image"
  fi
}

# The other card: the card's sector 0 (its partition table), then every byte of it inverted, so
# that each sector past 0 reads otherwise than on the card.
prepare_other() {
  other_image="${card%.img}-other.img"
  if [[ ! -s $other_image || $other_image -ot $card ]]; then
    {
      head -c $sector_bytes "$card"
      tail -c +$((sector_bytes + 1)) "$card" \
        | perl -e 'binmode STDIN; binmode STDOUT; print STDOUT $x ^ ("\xff" x length $x) while read STDIN, $x, 1 << 20'
    } > "$other_image.tmp"
    mv "$other_image.tmp" "$other_image"
  fi
}

build_server() {
  server="$work/failing_disk_fuse"
  # shellcheck disable=SC2046  # pkg-config's flags are words of their own
  cc -O2 -Wall -Wextra "$here/failing_disk_fuse.c" $(pkg-config --cflags --libs fuse3) -o "$server" \
    || die "cannot build failing_disk_fuse (libfuse3-dev and pkg-config needed)"
}

# Serves IMAGE with the faults FAULTS..., every request waiting DELAY ms, and attaches it as
# $loop, with the limits LIMITS; the drive's log goes to BASE.reads, its errors to BASE.server.
serve_card() {
  local image=$1 limits=$2 base=$3 delay=$4
  shift 4
  "$server" --delay-ms "$delay" --fail-delay-ms "$fail_delay_ms" "$@" --log "$base.reads" "$image" "$mnt" -f \
    2> "$base.server" &
  server_pid=$!
  local tries=0
  until [[ -e $mnt/disk ]]; do
    kill -0 "$server_pid" 2> /dev/null || die "failing_disk_fuse did not start: $(cat "$base.server")"
    ((++tries < 100)) || die "failing_disk_fuse did not mount $mnt"
    sleep 0.05
  done
  loop=$(losetup -r -f --show "$mnt/disk")
  local queue="/sys/block/${loop#/dev/}/queue"
  # A loop device keeps what the last one to use it set: both limits are set each time.
  saved_max_kb=$(cat "$queue/max_sectors_kb") saved_ra=$(blockdev --getra "$loop")
  if [[ $limits == usb ]]; then
    # As a USB card reader: requests of 128 KiB at most, 128 KiB of read-ahead.
    echo 128 > "$queue/max_sectors_kb"
    blockdev --setra 256 "$loop"
  else
    # The loop device's own largest request, and 2,560 KiB of read-ahead as the drop-out benchmarks had.
    cat "$queue/max_hw_sectors_kb" > "$queue/max_sectors_kb"
    blockdev --setra 5120 "$loop"
  fi
  blockdev --flushbufs "$loop"
  queue_limits="max_sectors_kb=$(cat "$queue/max_sectors_kb") read_ahead_kb=$(cat "$queue/read_ahead_kb")"
  limits_seen[$limits]=$queue_limits
}

# A number with its thousands set apart: 1048576 as 1,048,576.
thousands() {
  sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<< "$1"
}

# One field (reads, failed_reads) of the drive's counters.
drive_counter() {
  tr ' ' '\n' < "$mnt/stats" | sed -n "s/^$1=//p"
}

# One field of scan_image's last line.
summary_field() {
  tail -n 1 "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"
}

# Scans the card with BUILD on a fresh mount; adds one line to the table.
scan_case() {
  local n=$1 which=$2 build=$3 image=$card
  local base="$logs/case$n-$which"
  if [[ ${case_image[n]} == cut ]]; then image=$cut_image; fi
  local image_sectors=$(($(stat -c %s "$image") / sector_bytes)) other=()
  if [[ -n ${case_other[n]:-} ]]; then other=(--other "$other_image"); fi
  rm -f "$base".*
  # shellcheck disable=SC2086  # the faults are words of their own
  serve_card "$image" "${case_limits[n]}" "$base" "${case_delay[n]:-$delay_ms}" ${case_faults[n]} "${other[@]}"
  local reads0 failed0 reads1 failed1 rc=0 start end
  reads0=$(drive_counter reads) failed0=$(drive_counter failed_reads)
  start=$(date +%s.%N)
  # In the background, so that a signal to this script is handled (and the scan ended) at once.
  timeout -k 10 "$scan_timeout" "$build/bench/scan_image" "$loop" > "$base.out" 2> "$base.err" &
  scan_pid=$!
  if ((${#other[@]})); then
    # The other card into the slot (SIGUSR1) once the drive's log shows the drop-out.
    (
      until grep -q '^drop-out for' "$base.reads" 2> /dev/null; do sleep 0.05; done
      kill -USR1 "$server_pid"
    ) &
    watch_pid=$!
  fi
  wait "$scan_pid" || rc=$?
  scan_pid=""
  end=$(date +%s.%N)
  if [[ -n $watch_pid ]]; then
    kill "$watch_pid" 2> /dev/null || true
    wait "$watch_pid" 2> /dev/null || true
    watch_pid=""
  fi
  reads1=$(drive_counter reads) failed1=$(drive_counter failed_reads)
  release_card

  local truth scanned_truth outcome unreadable="–" over="–" hits="–" before=""
  # shellcheck disable=SC2086
  truth=$(bad_below "$image_sectors" ${case_faults[n]})
  scanned_truth=$truth
  if ((rc == 124 || rc == 137)); then
    outcome="timeout"
  elif ((rc != 0)) || ! grep -q '^scanned_bytes=' "$base.out"; then
    outcome="failed (exit $rc)"
  else
    unreadable=$(summary_field "$base.out" unreadable_sectors)
    hits=$(summary_field "$base.out" carved_hits)
    outcome="finished"
    if [[ $(summary_field "$base.out" stopped_responding) == 1 ]]; then
      local at
      at=$(sed -n 's/.*the scan paused at sector \([0-9]*\).*/\1/p' "$base.err" | tail -n 1)
      outcome="paused at $(thousands "${at:-?}")"
      # shellcheck disable=SC2086
      if [[ -n $at ]]; then scanned_truth=$(bad_below "$at" ${case_faults[n]}); fi
      before=" ($(thousands "$scanned_truth") before the pause)"
    fi
    over=$((unreadable > scanned_truth ? unreadable - scanned_truth : 0))
  fi
  if ((${#other[@]})); then
    # The sectors delivered from the other card; "late" when it went in after the drop-out.
    local in_time other_sectors
    read -r in_time other_sectors < <(awk '
      /^drop-out over/ { over = 1 }
      /^serving the other image/ { other = 1; in_time = !over }
      other && / ok$/ { split($3, count, "="); sectors += count[2] }
      END { print in_time + 0, sectors + 0 }' "$base.reads")
    outcome+="; sectors read from the other card: $(thousands "$other_sectors")"
    ((in_time)) || outcome+=", put in late"
  fi
  local seconds
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", b - a}')
  echo "case $n $which ($queue_limits): $outcome, unreadable $unreadable of $truth, $hits hits," \
    "$((failed1 - failed0)) failed of $((reads1 - reads0)) requests, $seconds s" >&2
  if [[ $which == old ]]; then
    local label="${case_label[n]}"
    if [[ ${case_limits[n]} == usb ]]; then label+=", USB reader"; else label+=", own limits"; fi
    if [[ ${case_image[n]} == cut ]]; then label+=", first $cut_mib MiB"; fi
    table+="| $n | $label "
  else
    table+="| | "
  fi
  table+="| $which | $outcome | $(thousands "$unreadable") / $(thousands "$truth")$before | $(thousands "$over") | $hits"
  table+=" | $(thousands $((failed1 - failed0))) | $(thousands $((reads1 - reads0))) | $seconds |"$'\n'
}

# The source commit of a build folder, from its CMake cache.
describe_build() {
  local source
  source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt" 2> /dev/null || true)
  if [[ -n $source ]] && git -C "$source" rev-parse --short HEAD > /dev/null 2>&1; then
    local dirty=""
    [[ -n $(git -C "$source" status --porcelain --untracked-files=no 2> /dev/null) ]] && dirty=" with changes"
    echo "$(git -C "$source" rev-parse --short HEAD)$dirty ($1)"
  else
    echo "$1"
  fi
}

print_heading() {
  local n cut="" cut_note="" dense="" dense_note="" swapped="" swapped_note=""
  for n in $cases; do
    if [[ ${case_image[n]} == cut ]]; then cut+="${cut:+, }$n"; fi
    if [[ -n ${case_delay[n]:-} ]]; then dense+="${dense:+, }$n"; fi
    if [[ -n ${case_other[n]:-} ]]; then swapped+="${swapped:+, }$n"; fi
  done
  if [[ -n $swapped ]]; then
    swapped_note="In cases $swapped another card ($other_image: the card's sector 0, then its bytes inverted)
goes in once the drop-out starts and answers when it ends; the scan column gives the sectors it
delivered."
  fi
  if [[ -n $cut ]]; then cut_note="Cases $cut scan the card's first $cut_mib MiB only (a copy cut there)."; fi
  if [[ -n $dense ]]; then
    dense_note="In cases $dense, which read nearly every sector of their bad area alone, a request waits $dense_delay_ms ms."
  fi
  cat << EOF
Failing disks side by side: old $(describe_build "$old"), new $(describe_build "$new").
The camera card ($card, 512 MiB) served by failing_disk_fuse and attached as a loop device, a
fresh mount for each scan, old then new for each case. Every request waits $delay_ms ms at the drive,
a failed one $fail_delay_ms ms more. $cut_note $dense_note $swapped_note
Own limits: the loop device's own largest request and 2,560 KiB of read-ahead
(${limits_seen[own]:-not used}); USB reader: requests of 128 KiB at most and 128 KiB of
read-ahead (${limits_seen[usb]:-not used}).
Columns: how the scan ended ("paused at" the sector named on standard error, as the disk
stopped responding); unreadable sectors as scan_image reports them / the bad sectors of the disk
scanned; readable sectors counted unreadable (at least: the unreadable sectors less the bad ones
before where the scan ended, 0 if fewer); carved hits; failed reads and requests at the drive;
seconds of the whole scan_image run, stopped after $scan_timeout s ("timeout"). Kernel $(uname -r),
load average $load_at_start at the start.
EOF
}

main() {
  (($# == 2)) || die "usage: bash bench/failing_matrix.sh OLD_BUILD NEW_BUILD"
  old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
  local b
  for b in "$old" "$new"; do
    [[ -x $b/bench/scan_image ]] || die "$b/bench/scan_image is missing"
  done
  ((EUID == 0)) || die "run as root (FUSE and loop devices)"
  command -v fusermount3 > /dev/null || die "fusermount3 is missing (apt-get install fuse3)"
  modprobe loop 2> /dev/null || true

  trap cleanup EXIT
  trap 'exit 130' INT TERM
  work=$(mktemp -d /tmp/failing-matrix.XXXXXX)
  mnt="$work/mnt"
  mkdir "$mnt"
  logs=${LOGS:-$(mktemp -d /tmp/failing-matrix-logs.XXXXXX)}
  mkdir -p "$logs"
  build_server
  prepare_images
  define_cases

  cases=${CASES:-$(seq 1 16) 19 20 21 22 23 24}
  local n started=$SECONDS
  for n in $cases; do
    [[ -n ${case_label[n]:-} ]] || die "there is no case $n"
    if [[ -n ${case_other[n]:-} && -z ${other_image:-} ]]; then prepare_other; fi
  done
  load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
  table=""
  for n in $cases; do
    scan_case "$n" old "$old"
    scan_case "$n" new "$new"
  done
  print_heading
  echo
  echo "| # | case | build | scan | unreadable / bad | readable counted unreadable | hits | failed reads | requests | seconds |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  printf '%s' "$table"
  echo
  echo "$(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s in all; each scan's output and the drive's log: $logs"
}

main "$@"
