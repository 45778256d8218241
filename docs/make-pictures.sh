#!/usr/bin/env bash
# Makes the pictures of the README from the program's own snapshots: the write menu over the
# demo's sunset (viewer.png), the picker (picker.png), and the terminal frontend drawing the
# colour wheel in tmux, captured and drawn cell by cell (terminal.png). Needs a built
# build/tavro, tmux and Pillow (scripts/deps.sh test installs them).
set -euo pipefail
cd "$(dirname "$0")"
docs=$PWD
tavro=$docs/../build/tavro
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The write menu (W) over a picture: the snapshot taken while the menu waits for a key.
(cd ../demo && "$tavro" --display=none --snapshot="$work/viewer" --keys="w esc esc" sunset.gif >/dev/null)
cp "$(ls "$work"/viewer/*-sunset.gif.png | sed -n 2p)" "$docs/viewer.png"

# The picker in a folder of pictures, three of them marked with SPACE.
mkdir "$work/pictures"
cp ../demo/* "$work/pictures"
for n in ALPS BEACH BRIDGE CANYON CASTLE CITY COAST DESERT FIELD FOREST GARDEN HARBOR ISLAND LAKE \
         LIGHTHSE MARKET MEADOW MOUNTAIN ORCHARD RIVER SNOWFALL STARS STORM TEMPLE TOWER VALLEY \
         VILLAGE WATERFAL; do
  cp ../demo/sunset.gif "$work/pictures/$n.GIF"
done
for n in 1 2 3 4 5 6; do cp ../demo/plasma.pic "$work/pictures/FRAME0$n.PIC"; done
(cd "$work/pictures" && "$tavro" --display=none --snapshot="$work/picker" --keys="c space space right down space" >/dev/null)
cp "$(ls "$work"/picker/*.png | tail -2 | head -1)" "$docs/picker.png"

# The terminal frontend, 100 x 40 cells of half blocks in truecolor.
session=tavro-docs-$$
tmux new-session -d -s "$session" -x 100 -y 40 \
  "cd '$docs/../demo' && env COLORTERM=truecolor TERM=xterm-256color '$tavro' --display=terminal --term=symbols --machine=mcga wheel.gif; sleep 30"
sleep 3
tmux capture-pane -t "$session" -e -p >"$work/terminal.ans"
tmux kill-session -t "$session"
/usr/bin/python3 "$docs/ansi_to_png.py" "$work/terminal.ans" "$docs/terminal.png"
ls -l "$docs"/*.png
