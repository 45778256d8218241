#!/usr/bin/env bash
# Installs what is missing, builds, and shows the demo pictures: in a window when a display is
# available (SPACE steps to the next picture, ESC ends), otherwise as PNG snapshots in
# out/demo/, one per picture, stepped through with scripted keys.
#
# The pictures in demo/ are made by the viewer's own writers; `scripts/demo.sh --remake` writes
# them again first (cmake --build build --target make_demo).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh
if [ "${1:-}" = "--remake" ]; then
  cmake --build build --target make_demo
  build/make_demo "$PWD/demo"
fi
cd demo
pictures=(*.*)
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ../build/tavro --display=window "${pictures[@]}"
fi
rm -rf ../out/demo && mkdir -p ../out/demo
keys=$(printf 'space %.0s' "${pictures[@]}")
status=0
../build/tavro --display=none --snapshot=../out/demo --keys="$keys" "${pictures[@]}" || status=$?
count=$(find ../out/demo -name '*.png' | wc -l)
echo "${#pictures[@]} demo pictures, exit code $status: $count snapshots written to $(cd ../out/demo && pwd)/"
