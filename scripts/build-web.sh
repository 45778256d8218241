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

scripts/deps.sh web
# Emscripten keeps its system libraries in a cache it must be able to write (it locks it);
# Debian's, in /usr/share, is only writable by root, so a user's build starts from a copy of it.
if [ ! -w /usr/share/emscripten/cache ] && [ -z "${EM_CACHE:-}" ]; then
  export EM_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/tavro-emscripten
  if [ ! -d "$EM_CACHE/sysroot" ]; then
    mkdir -p "$EM_CACHE"
    cp -a /usr/share/emscripten/cache/. "$EM_CACHE"/
  fi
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
