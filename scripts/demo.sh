#!/usr/bin/env bash
# Installs what is missing, builds the viewer alone (none of the tests' packages are needed) and
# shows the demo pictures, each on the PC it was made for, so that it fills that screen: in a
# window when a display is available, otherwise as PNG snapshots in out/demo/.
#
#   scripts/demo.sh             the tour: S-VGA, MCGA, EGA, CGA and Hercules pictures
#   scripts/demo.sh --machines  one picture on five PCs in turn (vesa, ega, cga, hercules, pcjr)
#   scripts/demo.sh --remake    writes the pictures in demo/ again first, with the viewer's own
#                               writers (tools/make_demo.cpp), then shows the tour
#   scripts/demo.sh --web       builds the web page (WebAssembly, scripts/build-web.sh) and says
#                               where to open it; the demo pictures are dropped on it from there
#
# TAVRO_BUILD_DIR (default build) and TAVRO_DEMO_OUT (default out/demo) change the folders.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${TAVRO_BUILD_DIR:-build}
out=${TAVRO_DEMO_OUT:-out/demo}
[ "${out#/}" = "$out" ] && out=$root/$out
what=tour
case "${1:-}" in
  "") ;;
  --machines) what=machines ;;
  --remake) what=remake ;;
  --web) what=web ;;
  *) echo "usage: scripts/demo.sh [--machines | --remake | --web]" >&2; exit 2 ;;
esac

if [ "$what" = web ]; then
  scripts/build-web.sh
  site=${TAVRO_WEB_BUILD_DIR:-build-web}
  [ "${site#/}" = "$site" ] && site=$root/$site
  cat <<WEB

The page is ready (it needs no server; any static host serves the folder too):
  file://$site/site/index.html
Open it in a browser, pick a machine, and drop the folder $root/demo on the black screen
(or choose the pictures). Keys as in the window: SPACE next picture, TAB fit, arrows scroll,
W write (written files appear in the list beside the screen), ESC quit.
WEB
  exit 0
fi

scripts/deps.sh run
TAVRO_BUILD_DIR=$build scripts/build.sh --demo
if [ "$what" = remake ]; then
  cmake --build "$build" --target make_demo
  "$build/make_demo" "$root/demo"
  what=tour
fi

window=""
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && window=yes

# The acts: machine, what it shows, its pictures.
if [ "$what" = tour ]; then
  acts=("vesa|an S-VGA board, 640 x 480 in 256 colours|sunset.gif"
        "mcga|an MCGA, 320 x 200 in 256 colours|wheel.gif plasma.pic"
        "ega|an EGA, 640 x 350 in 16 colours|fractal.gif bars.clp"
        "cga|a CGA, 320 x 200 in 4 colours (a BASIC BSAVE screen)|diamonds.bas"
        "hercules|a Hercules card, 720 x 348 in 2 colours|hercules.pcx")
  echo "TAVRO demo: each picture on the PC it was made for."
else
  acts=("vesa|an S-VGA board|/s sunset.gif" "ega|an EGA|/s sunset.gif" "cga|a CGA|/s sunset.gif"
        "hercules|a Hercules card|/s sunset.gif" "pcjr|a PCjr|/s sunset.gif")
  echo "TAVRO demo: the same picture on five PCs, scaled to each screen (/s)."
fi
if [ -n "$window" ]; then
  cat <<'KEYS'
Keys in the window:
  SPACE   next picture              TAB        fit the picture to the screen
  arrows  scroll (large pictures)   ESC        quit the demo
  Alt+Enter  full screen            Ctrl+F5    snapshot
KEYS
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd demo
if [ -z "$window" ]; then
  rm -rf "$out" && mkdir -p "$out"
fi
status=0
for act in "${acts[@]}"; do
  IFS='|' read -r machine title words <<<"$act"
  read -r -a args <<<"$words"
  echo "-- on $title (--machine=$machine): ${words#/s }"
  if [ -n "$window" ]; then
    # The window saves every screen into $work: when the last picture's screen is not there,
    # ESC ended the act early, and the demo ends with it.
    last=${args[-1]}
    rm -rf "$work/shots"
    "$build/tavro" --display=window --machine="$machine" --snapshot="$work/shots" "${args[@]}" || status=$?
    ls "$work/shots"/*-"$last".png >/dev/null 2>&1 || break
  else
    shots=$out
    [ "$what" = machines ] && shots=$out/$machine
    keys=$(printf 'space %.0s' "${args[@]}")
    "$build/tavro" --display=none --machine="$machine" --snapshot="$shots" --keys="$keys" "${args[@]}" >/dev/null || status=$?
  fi
done
if [ -z "$window" ]; then
  count=$(find "$out" -name '*.png' | wc -l)
  echo "no display: $count snapshots written to $out/ (exit code $status)"
fi
exit $status
