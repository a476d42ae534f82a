# shellcheck shell=bash
# The part of window_road.sh that runs under Xvfb: starts the window and drives it.
# Sourced by window_road.sh with E2E_APP, E2E_ROW_HELPER, E2E_OUTPUT, E2E_WORK, E2E_LOOP and
# E2E_LOST_LOOP set. Each road starts the window, goes to the recovered files and closes it.
set -euo pipefail

title='Orvane Photo Recovery'
shots=$E2E_OUTPUT/screenshots
step=0
app_pid=""

shot() { # NAME: the whole screen as it is now
  step=$((step + 1))
  import -window root "$shots/$(printf '%02d' "$step")_$1.png"
}

fail() {
  echo "FAILED: $*"
  shot failure || true
  echo "--- the window's output:"
  tail -n 60 "$E2E_OUTPUT/app.log" || true
  echo "--- the X server's output:"
  tail -n 20 "$E2E_OUTPUT/xvfb.log" || true
  exit 1
}

app_alive() { kill -0 "$app_pid" 2>/dev/null; }

# Waits up to SECONDS for COMMAND to succeed, checking every 0.2 s; fails when the window ended.
wait_for() { # SECONDS WHAT COMMAND...
  local seconds=$1 what=$2; shift 2
  local end=$((SECONDS + seconds))
  until "$@"; do
    app_alive || fail "the window ended while waiting for $what"
    ((SECONDS < end)) || fail "timed out after ${seconds}s waiting for $what"
    sleep 0.2
  done
}

# The visible top-level windows named exactly NAME, one id a line.
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }

main_window() { windows_named "$title" | head -n 1; }

# Sets WX, WY (the window's client origin on the screen) for WINDOW.
locate() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$1")
  WX=$(sed -n 's/^X=//p' <<<"$geometry")
  WY=$(sed -n 's/^Y=//p' <<<"$geometry")
}

click() { # X Y in the main window's client coordinates
  xdotool mousemove --sync $((WX + $1)) $((WY + $2)) click 1
  sleep 0.3
}

double_click() { # X Y
  xdotool mousemove --sync $((WX + $1)) $((WY + $2)) click --repeat 2 --delay 80 1
  sleep 0.3
}

key() { # KEYS... to the window that has the focus
  xdotool key --delay 60 "$@"
  sleep 0.2
}

has_main_window() { [[ -n "$(main_window)" ]]; }

# The colour of the screen pixel at the window's client X Y, as "R,G,B".
pixel() {
  import -window root -crop "1x1+$((WX + $1))+$((WY + $2))" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
pixel_is() { [[ "$(pixel "$1" "$2")" == "$3" ]]; }

# The visible windows, the screen's root first and the topmost last. A dialog of the
# window (preview, folder picker, message box) is one more of them.
visible_windows() { xdotool search --onlyvisible --name '.*' 2>/dev/null || true; }
window_count_is() { [[ "$(visible_windows | wc -l)" -eq "$1" ]]; }
window_count_above() { [[ "$(visible_windows | wc -l)" -gt "$1" ]]; }

# Gives the keyboard to the topmost window, the dialog just opened (no window manager
# runs, so the keys go where the input focus is set).
focus_topmost() {
  local id
  id=$(visible_windows | tail -n 1)
  [[ -n "$id" ]] || fail "no window to give the keyboard to"
  xdotool windowfocus --sync "$id"
}

files_under() { find "$1" -type f 2>/dev/null | wc -l; }
files_under_at_least() { [[ "$(files_under "$1")" -ge "$2" ]]; }

# Where the controls are, in the main window's client coordinates. The client area is
# 740 x 500 with a 2 px sunken edge, so the page host starts at 2,2 and is 736 x 496; its
# header band is 60 px high and the pages sit below it.
lost_file_button=(250 246)      # scan-mode page: "Lost File Recovery" (170 x 164 at page 163,102)
lost_partition_button=(370 345) # scan-mode page: "Lost Partition Recovery" (200 x 22 at page 268,272)
first_device_row=(102 152)      # device list: the body starts at 2,122; rows are 60 px or more
next_button=(651 472)           # Scan / Recover / Resume: 114 x 28 at host 592,456
tree_root_box=(34 98)           # result page: the check box of the tree's root
raw_tree_item=(126 117)         # result page: "All RAW Files", the root's first child
first_pane_item=(298 152)       # result page: the first thumbnail of the file pane
second_partition_box=(5 139 '90,107,130') # select-partition page: the left edge of the
                                          # second row's box (rows of 20 px from 2,112)
header_band=(400 30 '213,219,233')
path_tab=(20 72 '0,122,204')

first_window=1
log_start=0

# The window ended, saying it could not reach the X server.
window_had_no_display() {
  ! app_alive && tail -c +$((log_start + 1)) "$E2E_OUTPUT/app.log" | grep -q "could not connect to display"
}
main_window_or_no_display() { has_main_window || window_had_no_display; }

start_window() {
  log_start=$(stat -c %s "$E2E_OUTPUT/app.log" 2>/dev/null || echo 0)
  "$E2E_APP" >>"$E2E_OUTPUT/app.log" 2>&1 &
  app_pid=$!
  echo "$app_pid" >"$E2E_WORK/app.pid"
  if ((first_window)); then
    # Nothing has been done on this X server yet: a first window that cannot reach it asks
    # for another server (75).
    first_window=0
    wait_for 60 "the main window" main_window_or_no_display
    window_had_no_display && exit 75
  fi
  wait_for 60 "the main window" has_main_window
  locate "$(main_window)"
  # The scan-mode page repaints once half a second after the window settles.
  wait_for 20 "the scan-mode page" pixel_is "${header_band[0]}" "${header_band[1]}" 255,255,255
  sleep 0.7
}

# Selects row INDEX of the device list: a click on the first row, then Down arrows.
select_device_row() {
  click "${first_device_row[@]}"
  local i
  for ((i = 0; i < $1; i++)); do key Down; done
}

# Ticks every file of the result through the tree root's box and recovers them into TARGET.
recover_all_into() { # TARGET
  local target=$1
  click "${tree_root_box[@]}"
  shot files_ticked
  click "${next_button[@]}"
  wait_for 20 "the folder picker" window_count_is 3
  sleep 0.5
  focus_topmost
  shot folder_picker
  xdotool type --delay 20 "$target"
  sleep 0.3
  key Return
  wait_for 20 "the folder picker to close" window_count_is 2
}

# Closes the window as a user does (Alt+F4 through a window manager started for this) and
# answers "Did you want to exit?" Yes with the keyboard.
close_window() {
  openbox --sm-disable >"$E2E_WORK/openbox.log" 2>&1 &
  local manager=$!
  echo "$manager" >>"$E2E_WORK/app.pid"
  sleep 2
  xdotool windowfocus --sync "$(main_window)"
  local before
  before=$(visible_windows | wc -l)
  key alt+F4
  wait_for 20 "\"Did you want to exit?\"" window_count_above "$before"
  sleep 0.5
  shot exit_question
  # The window manager gives the new box the keyboard.
  key alt+y
  local end=$((SECONDS + 60))
  while app_alive; do
    ((SECONDS < end)) || fail "the window did not end after Yes"
    sleep 0.2
  done
  local status=0
  wait "$app_pid" || status=$?
  ((status == 0)) || fail "the window ended with status $status"
  kill "$manager" 2>/dev/null || true
  wait "$manager" 2>/dev/null || true
}

# The recovered files against the originals: each live and each deleted photo comes back
# byte-identical under its own folder (a deleted one has lost the first letter of its name,
# not its bytes). With "carved", every photo also comes back among the carved files, and
# the ones no directory entry names come back there only.
check_recovered() { # RECOVERED_FOLDER ORIGINALS [carved]
  local recovered=$1 originals=$2 carved=${3:-} file sum name missing=0 checked=0
  (cd "$recovered" && find . -type f -print0 | xargs -0r sha256sum) >"$E2E_WORK/recovered.sums"
  grep -v '/All RAW Files/' "$E2E_WORK/recovered.sums" >"$E2E_WORK/named.sums" || true
  grep '/All RAW Files/' "$E2E_WORK/recovered.sums" >"$E2E_WORK/raw.sums" || true
  while IFS= read -r file; do
    sum=$(sha256sum "$file" | cut -d' ' -f1)
    name=${file#"$originals"/}
    case $name in
      live/*)
        if ! grep -q "^$sum  .*/${name#live/}\$" "$E2E_WORK/named.sums"; then
          echo "MISSING: $name is not recovered byte-identical under its own path"; missing=1
        fi ;;
      deleted/*)
        if ! grep -q "^$sum  .*/$(dirname "${name#deleted/}")/" "$E2E_WORK/named.sums"; then
          echo "MISSING: $name (deleted) is not recovered byte-identical in its folder"; missing=1
        fi ;;
      carved/*) [[ -n "$carved" ]] || continue ;;
    esac
    if [[ -n "$carved" ]] && ! grep -q "^$sum " "$E2E_WORK/raw.sums"; then
      echo "MISSING: $name is not among the carved files byte-identical"; missing=1
    fi
    checked=$((checked + 1))
  done < <(find "$originals" -type f | LC_ALL=C sort)
  ((missing == 0)) || { cat "$E2E_WORK/recovered.sums"; fail "recovered files differ from the originals"; }
  echo "All $checked photos are recovered byte-identical${carved:+, and found again by carving}."
}

# Waits for COUNT files under TARGET and for the result page to come back from the recovery.
wait_for_recovery() { # TARGET COUNT
  shot recovering
  wait_for 120 "the recovered files" files_under_at_least "$1" "$2"
  wait_for 60 "the end of the recovery" pixel_is "${path_tab[@]}"
  sleep 0.5
  shot recovered
}

lost_file_road() {
  local target=$E2E_WORK/target
  mkdir -p "$target"
  start_window
  shot scan_mode_page
  click "${lost_file_button[@]}"
  wait_for 60 "the device list" pixel_is "${header_band[@]}"
  local index count
  read -r index _ _ count < <("$E2E_ROW_HELPER" file "$E2E_LOOP") ||
    fail "the device list has no partition row of $E2E_LOOP"
  echo "The partition of $E2E_LOOP is row $index of $count."
  select_device_row "$index"
  shot device_list
  click "${next_button[@]}"
  wait_for 120 "the result page" pixel_is "${path_tab[@]}"
  sleep 0.5
  shot result_page
  # A preview: the carved files' folder in the tree; in the pane a double click opens its
  # first type folder, a second one previews that folder's first picture.
  click "${raw_tree_item[@]}"
  sleep 0.5
  double_click "${first_pane_item[@]}"
  sleep 0.5
  double_click "${first_pane_item[@]}"
  wait_for 20 "the preview" window_count_is 3
  sleep 0.5
  shot preview
  focus_topmost
  key Escape
  wait_for 20 "the preview to close" window_count_is 2
  recover_all_into "$target"
  # The volume's eight photos by their entries, eleven by carving.
  wait_for_recovery "$target" 19
  check_recovered "$target" "$E2E_WORK/image/originals" carved
}

lost_partition_road() {
  local target=$E2E_WORK/target2
  mkdir -p "$target"
  start_window
  click "${lost_partition_button[@]}"
  wait_for 60 "the disk list" pixel_is "${header_band[@]}"
  local index count
  read -r index _ _ count < <("$E2E_ROW_HELPER" disk "$E2E_LOST_LOOP") ||
    fail "the device list has no row of the disk $E2E_LOST_LOOP"
  echo "The disk $E2E_LOST_LOOP is row $index of $count."
  select_device_row "$index"
  shot disk_list
  click "${next_button[@]}"
  wait_for 120 "the partitions found" pixel_is "${second_partition_box[@]}"
  sleep 0.5
  shot partitions_found
  click "${second_partition_box[0]}" "${second_partition_box[1]}"
  shot partition_ticked
  click "${next_button[@]}"
  wait_for 120 "the result page" pixel_is "${path_tab[@]}"
  sleep 0.5
  shot lost_partition_result
  recover_all_into "$target"
  # The lost partition's eight photos by their entries.
  wait_for_recovery "$target" 8
  check_recovered "$target" "$E2E_WORK/image/originals"
}

# The saved scans beside the program, which must never change.
saved_scans_beside_app() { find "$(dirname "$E2E_APP")" -maxdepth 1 -name 'ts*.rs' | LC_ALL=C sort; }
beside_app=$(saved_scans_beside_app)
lost_file_road
close_window
echo "PASSED: lost files, from the scan-mode page to the recovered files"
[[ -f "$XDG_DATA_HOME/Orvane/Orvane Photo Recovery/ts1.rs" ]] || fail "the lost-file scan was not saved in the user's data folder"
[[ "$(saved_scans_beside_app)" == "$beside_app" ]] || fail "a scan was saved beside the program"
echo "PASSED: the scan is saved in the user's data folder, nothing beside the program"
lost_partition_road
close_window
echo "PASSED: a lost partition, from the scan-mode page to the recovered files"
