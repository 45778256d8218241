#!/usr/bin/env bash
# Builds the web page: the viewer as WebAssembly (Debian's emscripten, installed when missing)
# in build-web/, and the page in build-web/site/ (index.html and tavro.js, the .wasm inside it;
# nothing is fetched at run time, so it opens from file:// as well as from any static host).
#
# TAVRO_WEB_BUILD_DIR (default build-web) changes the folder. The native build is not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${TAVRO_WEB_BUILD_DIR:-build-web}

if ! command -v emcmake >/dev/null 2>&1; then
  echo "build-web: installing emscripten (Debian package)" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq emscripten
fi
# Emscripten keeps its system libraries in a cache; Debian's lives in /usr/share and is only
# writable by root, so a user's build gets one of its own.
if [ ! -w /usr/share/emscripten/cache ] && [ -z "${EM_CACHE:-}" ]; then
  export EM_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/tavro-emscripten
  mkdir -p "$EM_CACHE"
fi

# Emscripten's JavaScript tools use Debian's node modules (acorn); a nodejs from elsewhere does
# not look in /usr/share/nodejs by itself.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  emcmake cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DTAVRO_WEB=ON -DTAVRO_TESTS=OFF
fi
cmake --build "$build" -j"$(nproc)" --target tavro-web
echo "build-web: the page is $build/site/index.html"
