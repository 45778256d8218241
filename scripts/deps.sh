#!/usr/bin/env bash
# Installs the Debian packages that are missing: `deps.sh run` for building and viewing,
# `deps.sh test` for that plus everything the tests, fuzzers and benchmarks use.
set -euo pipefail
want=(cmake ninja-build g++ pkg-config libsdl2-dev libpng-dev libchafa-dev)
if [ "${1:-run}" = test ]; then
  want+=(libgtest-dev libgmock-dev libbenchmark-dev libgif-dev giflib-tools python3 python3-pil
         netpbm imagemagick xvfb xauth xdotool clang libclang-rt-14-dev tmux time)
fi
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
