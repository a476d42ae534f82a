#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it. Without a display
# (no DISPLAY or WAYLAND_DISPLAY) the window runs on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh app
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOPR_TESTS=OFF
cmake --build build/release -j "$(nproc)"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "No display found: starting the window on the offscreen platform (Ctrl+C ends it)."
  export QT_QPA_PLATFORM=offscreen
fi
exec build/release/ui/orvane "$@"
