#!/usr/bin/env bash
# A file manager's thumbnail: `tavro --thumbnail` of a 640 x 480 GIF (demo/sunset.gif) and of a
# CGA BSAVE screen (demo/diamonds.bas) against gdk-pixbuf-thumbnailer (libgdk-pixbuf2.0-bin) on
# the same GIF, at the sizes of the thumbnail standard's normal and large flavours. Prints the
# median wall time of interleaved rounds and the peak resident memory of each.
#   bench/thumbnail_vs_gdk_pixbuf.sh [TAVRO] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
tavro=${1:-build/tavro}
rounds=${2:-21}
gdk=$(command -v gdk-pixbuf-thumbnailer || true)
[ -n "$gdk" ] || { echo "gdk-pixbuf-thumbnailer is missing (apt-get install libgdk-pixbuf2.0-bin)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gif=$PWD/demo/sunset.gif
bsave=$PWD/demo/diamonds.bas
uri=file://$gif

# One run: its wall time in microseconds and its peak resident kilobytes.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$work/rss")"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-34s %10s %10s %12s\n' "" "median ms" "peak MB" "x gdk-pixbuf"
for size in 128 256; do
  : >"$work/t" ; : >"$work/b" ; : >"$work/g"
  for _ in $(seq "$rounds"); do
    measure "$tavro" --thumbnail=$size "$gif" "$work/t.png" >>"$work/t"
    measure "$tavro" --thumbnail=$size "$bsave" "$work/b.png" >>"$work/b"
    measure "$gdk" -s $size "$uri" "$work/g.png" >>"$work/g"
  done
  g=$(cut -d' ' -f1 "$work/g" | median)
  for row in "tavro, 640x480 GIF:t" "tavro, CGA BSAVE:b" "gdk-pixbuf-thumbnailer, GIF:g"; do
    f=${row##*:}
    t=$(cut -d' ' -f1 "$work/$f" | median)
    m=$(cut -d' ' -f2 "$work/$f" | sort -n | tail -n 1)
    awk -v n="${row%:*} @$size" -v t="$t" -v m="$m" -v g="$g" 'BEGIN { printf "%-34s %10.1f %10.1f %12.2f\n", n, t / 1000, m / 1024, t / g }'
  done
done
