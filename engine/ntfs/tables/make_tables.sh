#!/usr/bin/env bash
# Extracts the $AttrDef and $UpCase tables that NTFS formatting writes: mkntfs formats a
# small image file and the Sleuth Kit's icat copies records 4 ($AttrDef) and 10 ($UpCase).
# Needs Debian's ntfs-3g (mkntfs) and sleuthkit (icat); no root, no mount.
#
# Usage: bash make_tables.sh
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
truncate -s 8M "$WORK/volume.img"
mkntfs -F -Q -q "$WORK/volume.img" >/dev/null 2>&1
icat "$WORK/volume.img" 4 > "$HERE/attrdef.bin"
icat "$WORK/volume.img" 10 > "$HERE/upcase.bin"
test "$(stat -c %s "$HERE/attrdef.bin")" -eq 2560
test "$(stat -c %s "$HERE/upcase.bin")" -eq 131072
sha256sum "$HERE/attrdef.bin" "$HERE/upcase.bin"
