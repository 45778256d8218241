#!/usr/bin/env bash
# Installs what is missing, builds, and shows the demo pictures: in a window when a display is
# available, otherwise as PNG snapshots in out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh
cd demo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ../build/tavro --display=window *.*
fi
rm -rf ../out/demo && mkdir -p ../out/demo
../build/tavro --display=none --snapshot=../out/demo --keys="space space space space space space space space space space space space" *.* || true
echo "snapshots written to out/demo/"
