#!/usr/bin/env bash
# Times two scan_image binaries side by side in one run, alternating, on a warm image:
#
#   bench/ab_speed.sh OLD_BINARY NEW_BINARY IMAGE N [SCAN_IMAGE_ARGS...]
#
# Reads IMAGE once to warm the page cache, runs each binary once untimed, then N rounds of
# one run each, the order swapped every round (old-new, new-old, ...) so that a drift of the
# machine's load falls on both alike. The time of a run is the `seconds=` of scan_image's
# last line (the scan alone, not the start of the process). SCAN_IMAGE_ARGS go to both
# binaries before IMAGE (none by default: every controller, as the window scans).
#
# Prints each run, then for each binary its median, lowest and highest time and its spread
# ((highest - lowest) / median), the ratios new / old of the medians, of the lowest times and
# the median of each round's ratio (the two runs of a round share the machine's load), and
# the load average before and after. The carved hits of every run must be the same; a
# difference is printed and the exit status is 1.
set -euo pipefail

if [ $# -lt 4 ]; then
    sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 2
fi
old=$1 new=$2 image=$3 rounds=$4
shift 4
for b in "$old" "$new"; do [ -x "$b" ] || { echo "ab_speed: $b is not an executable" >&2; exit 2; }; done
[ -r "$image" ] || { echo "ab_speed: cannot read $image" >&2; exit 2; }
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "ab_speed: N must be a positive number" >&2; exit 2; }

# One scan: prints "SECONDS HITS" from the summary line.
scan() {
    "$1" "${@:2}" "$image" | tail -n 1 |
        sed -n 's/.*seconds=\([0-9.]*\) .*carved_hits=\([0-9]*\) .*/\1 \2/p'
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
cat "$image" > /dev/null
scan "$old" "$@" > /dev/null
scan "$new" "$@" > /dev/null

old_times=() new_times=() hits=() status=0
for ((i = 1; i <= rounds; i++)); do
    if ((i % 2)); then order=(old new); else order=(new old); fi
    for who in "${order[@]}"; do
        if [ "$who" = old ]; then bin=$old; else bin=$new; fi
        read -r seconds hit_count < <(scan "$bin" "$@")
        if [ -z "${seconds:-}" ]; then echo "ab_speed: $bin printed no summary line" >&2; exit 1; fi
        echo "round $i $who seconds=$seconds carved_hits=$hit_count"
        if [ "$who" = old ]; then old_times+=("$seconds"); else new_times+=("$seconds"); fi
        hits+=("$hit_count")
    done
done

if [ "$(printf '%s\n' "${hits[@]}" | sort -u | wc -l)" -ne 1 ]; then
    echo "ab_speed: the carved hits differ between runs: $(printf '%s\n' "${hits[@]}" | sort -u | tr '\n' ' ')" >&2
    status=1
fi

python3 - "${old_times[*]}" "${new_times[*]}" <<'EOF'
import statistics
import sys

old, new = ([float(v) for v in arg.split()] for arg in sys.argv[1:3])
for name, times in (('old', old), ('new', new)):
    m = statistics.median(times)
    print('%s: median %.3f s, lowest %.3f, highest %.3f, spread %.1f%% (%d runs)'
          % (name, m, min(times), max(times), 100 * (max(times) - min(times)) / m, len(times)))
print('new / old: %.3f (medians), %.3f (lowest), %.3f (median of the rounds\' ratios)'
      % (statistics.median(new) / statistics.median(old), min(new) / min(old),
         statistics.median(n / o for n, o in zip(new, old))))
EOF
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
