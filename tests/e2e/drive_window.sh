# The part of window_road.sh that runs under Xvfb: starts the window and drives it.
# Sourced by window_road.sh with E2E_APP, E2E_ROW_HELPER, E2E_OUTPUT, E2E_WORK and E2E_LOOP set.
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
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  WX=$X WY=$Y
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
