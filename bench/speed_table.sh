#!/usr/bin/env bash
# The speed table for planar screens, forced modes, the GIF coders and start-up, each row a
# ratio of medians over ROUNDS interleaved rounds (default 7) in one run:
#
#   GIF decode into a forced 16-colour planar mode (/v:M)   tavro / giflib          goal <= 1.0
#   GIF decode, 8-bit                                        tavro / Wuffs, / giflib goal <= 1.5 (Wuffs)
#   GIF encode (800 x 600 photo-like)                        tavro / EGifPutLine     goal <= 0.8
#   one scroll step 1024 x 768 x 16                          % of a 60 Hz frame, / memcpy   goal <= 3 %
#   TAB (scaled to the screen) in 1280 x 1024 x 16            % of a 60 Hz frame             goal <= 25 %
#   whole headless run of a 1 x 1 GIF                        tavro / giftopnm        goal <= 1.0
#
# Each round runs every contender once, in turn; within a round a contender's figure is its
# fastest call. Wuffs is compiled here from the single C file named by WUFFS_C (default
# ../shared/third_party/wuffs/wuffs-v0.4.c beside the checkout), never copied into the tree; the
# column is skipped with a note when the file is absent. The whole-run row uses perf stat's
# task-clock (CPU time of the process) when perf works, wall time otherwise.
#
# The window's rows (start to picture against feh, memory, idle and slide-show pauses in the
# window and the terminal) follow from bench/window_vs_feh.sh, unless WINDOW_ROWS=0.
#
#   bench/speed_table.sh [BUILD_DIR]     (default build, configured with -DTAVRO_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
rounds=${ROUNDS:-7}
# Beside the checkout; a git worktree also looks beside the main checkout.
wuffs_c=${WUFFS_C:-../shared/third_party/wuffs/wuffs-v0.4.c}
if [ -z "${WUFFS_C:-}" ] && [ ! -f "$wuffs_c" ] && common=$(git rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
  [ -f "$common/../../shared/third_party/wuffs/wuffs-v0.4.c" ] && wuffs_c="$common/../../shared/third_party/wuffs/wuffs-v0.4.c"
fi
for f in "$build/bench_table" "$build/tavro"; do
  [ -x "$f" ] || { echo "missing $f: configure with -DTAVRO_BENCH=ON and build" >&2; exit 1; }
done
command -v giftopnm >/dev/null || { echo "missing giftopnm (scripts/deps.sh installs netpbm)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench_table" write-gif "$work/picture.gif"
# A 1 x 1 GIF87a, one white pixel.
printf 'GIF87a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;' > "$work/one.gif"
giftopnm "$work/one.gif" >/dev/null

wuffs_bin=""
if [ -f "$wuffs_c" ]; then
  wuffs_bin="$build/wuffs_gif"
  if [ ! -x "$wuffs_bin" ] || [ "$wuffs_bin" -ot bench/wuffs_gif.c ] || [ "$wuffs_bin" -ot "$wuffs_c" ]; then
    echo "compiling Wuffs from $wuffs_c ..." >&2
    cc -O3 -DWUFFS_C_PATH="\"$(realpath "$wuffs_c")\"" -o "$wuffs_bin" bench/wuffs_gif.c
  fi
else
  echo "note: no Wuffs at $wuffs_c (set WUFFS_C): the Wuffs column is skipped" >&2
fi

perf_ok=false
if command -v perf >/dev/null && perf stat -x, -e task-clock true >/dev/null 2>&1; then perf_ok=true; fi

# CPU milliseconds of one whole run (the mean of a few, as perf stat -r gives it), or wall time.
whole_run() {
  if $perf_ok; then
    (cd "$work" && perf stat -x, -e task-clock -r 10 "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ {print $1 / 1000}')
  else
    local s e
    s=$(date +%s%N)
    for _ in 1 2 3 4 5 6 7 8 9 10; do (cd "$work" && "$@" >/dev/null 2>&1 || true); done
    e=$(date +%s%N)
    awk -v a="$s" -v b="$e" 'BEGIN {print (b - a) / 10 / 1e9}'
  fi
}

results="$work/results"
: > "$results"
for r in $(seq "$rounds"); do
  echo "round $r of $rounds" >&2
  for row in forced decode8 encode scroll scale; do "$build/bench_table" "$row" 3 >> "$results"; done
  [ -n "$wuffs_bin" ] && "$wuffs_bin" "$work/picture.gif" 9 >> "$results"
  echo "startup tavro $(whole_run "$build/tavro" --display=none /k one.gif)" >> "$results"
  echo "startup giftopnm $(whole_run giftopnm one.gif)" >> "$results"
done

median() { awk -v row="$1" -v who="$2" '$1 == row && $2 == who {print $3}' "$results" | sort -g |
           awk '{a[NR] = $1} END {if (NR) print a[int((NR + 1) / 2)]; else print "nan"}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b + 0 > 0 && a != "nan") printf "%.2f", a / b; else printf "n/a"}'; }
ms() { awk -v a="$1" 'BEGIN {printf "%.3f ms", a * 1000}'; }

forced=$(median forced tavro); forced_g=$(median forced giflib)
d8=$(median decode8 tavro); d8_g=$(median decode8 giflib); d8_w=$(median decode8 wuffs)
enc=$(median encode tavro); enc_g=$(median encode giflib)
sc=$(median scroll tavro); sc_m=$(median scroll memcpy)
sa=$(median scale tavro)
st=$(median startup tavro); st_g=$(median startup giftopnm)

echo
printf '%-58s %-34s %s\n' "row (medians of $rounds interleaved rounds)" "measured" "goal"
printf '%-58s %-34s %s\n' "GIF decode into forced 16-colour planar (/v:M) vs giflib" \
  "$(ratio "$forced" "$forced_g")x ($(ms "$forced") vs $(ms "$forced_g"))" "<= 1.0x"
if [ -n "$wuffs_bin" ]; then
  printf '%-58s %-34s %s\n' "GIF decode, 8-bit, vs Wuffs 0.4 (indexed output)" \
    "$(ratio "$d8" "$d8_w")x ($(ms "$d8") vs $(ms "$d8_w"))" "<= 1.5x"
else
  printf '%-58s %-34s %s\n' "GIF decode, 8-bit, vs Wuffs 0.4" "skipped: no WUFFS_C" "<= 1.5x"
fi
printf '%-58s %-34s %s\n' "GIF decode, 8-bit, vs giflib" "$(ratio "$d8" "$d8_g")x ($(ms "$d8") vs $(ms "$d8_g"))" ""
printf '%-58s %-34s %s\n' "GIF encode vs giflib EGifPutLine (output as before)" \
  "$(ratio "$enc" "$enc_g")x ($(ms "$enc") vs $(ms "$enc_g"))" "<= 0.8x"
printf '%-58s %-34s %s\n' "one scroll step 1024x768x16, share of a 60 Hz frame" \
  "$(awk -v a="$sc" 'BEGIN {printf "%.1f %%", a / (1 / 60) * 100}') ($(ms "$sc"); $(ratio "$sc" "$sc_m")x memcpy)" "<= 3 %"
printf '%-58s %-34s %s\n' "TAB, 640x480 scaled onto 1280x1024x16, share of a frame" \
  "$(awk -v a="$sa" 'BEGIN {printf "%.1f %%", a / (1 / 60) * 100}') ($(ms "$sa"))" "<= 25 %"
printf '%-58s %-34s %s\n' "whole headless run of a 1x1 GIF vs giftopnm ($($perf_ok && echo "CPU time" || echo "wall time"))" \
  "$(ratio "$st" "$st_g")x ($(ms "$st") vs $(ms "$st_g"))" "<= 1.0x"

if [ "${WINDOW_ROWS:-1}" != 0 ]; then
  echo
  bench/window_vs_feh.sh "$build" "$rounds"
fi
