#!/usr/bin/env bash
# Installs the Debian packages the build needs that are not there yet.
# Usage: install-deps.sh [app|test]
set -euo pipefail
# libheif1 (under libheif-dev) brings its HEVC (libde265) and AV1 (dav1d, aom) decoders as
# dependencies of its own, so the window shows HEIC, HEIF and AVIF on a fresh machine.
packages=(build-essential cmake ninja-build pkg-config zlib1g-dev qt6-base-dev fonts-liberation
          qt6-image-formats-plugins adwaita-icon-theme libheif-dev libde265-0 libdav1d6 libaom3
          libjxl-dev)
case "${1:-test}" in
  app)  ;;
  test) packages+=(libgtest-dev clang libclang-rt-14-dev sleuthkit
                 xvfb xdotool openbox imagemagick mtools dosfstools fdisk) ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
