#!/usr/bin/env bash
# Whole-process cost of showing a GIF headless against decoding it with netpbm's giftopnm:
#   tavro --display=none /k FILE      (start the emulated PC, load, choose and set a mode, draw, end)
#   giftopnm FILE > /dev/null
# on a 1 x 1 GIF (start-up cost) and a 640 x 480 256-colour GIF (decoding and drawing). Prints
# the median wall time of each over RUNS runs, the ratio tavro / giftopnm, and the peak resident
# memory of the headless run from /usr/bin/time -v.
#
#   bench/viewer_vs_giftopnm.sh [TAVRO_BINARY]    (default build/tavro; RUNS=n to change 15)
set -euo pipefail
cd "$(dirname "$0")/.."
tavro=$(realpath "${1:-${TAVRO_BINARY:-build/tavro}}")
runs=${RUNS:-15}
for tool in giftopnm /usr/bin/time /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/deps.sh installs it)" >&2; exit 1; }
done
[ -x "$tavro" ] || { echo "no tavro binary at $tavro (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
work = sys.argv[1]
Image.new("P", (1, 1), 7).save(work + "/one.gif")
im = Image.new("P", (640, 480))
im.putdata([(x * 3 // 8 + (y // 24) * 13 + ((x ^ y) & 15)) % 256 for y in range(480) for x in range(640)])
im.putpalette([(i * k) % 256 for i in range(256) for k in (1, 3, 7)])
im.save(work + "/big.gif")
PY

# Median wall time in seconds of running "$@" RUNS times.
median() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(awk -v a="$end" -v b="$start" 'BEGIN {print a - b}')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'
}

printf '%-14s %12s %12s %8s %14s\n' "picture" "tavro s" "giftopnm s" "ratio" "tavro peak KB"
for name in one big; do
  file="$work/$name.gif"
  # Time only runs that show the picture and end normally.
  (cd "$work" && "$tavro" --display=none /k "$name.gif" >/dev/null) || { echo "tavro failed on $name.gif" >&2; exit 1; }
  t=$(cd "$work" && median "$tavro" --display=none /k "$name.gif")
  g=$(median giftopnm "$file")
  peak=$(cd "$work" && /usr/bin/time -v "$tavro" --display=none /k "$name.gif" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
  size=$(/usr/bin/python3 -c "from PIL import Image; im = Image.open('$file'); print('%dx%d' % im.size)")
  printf '%-14s %12.4f %12.4f %8.2f %14s\n' "$size" "$t" "$g" "$(awk -v a="$t" -v b="$g" 'BEGIN {print a / b}')" "$peak"
done
