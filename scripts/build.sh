#!/usr/bin/env bash
# Configures and builds (Release) into build/, or into $TAVRO_BUILD_DIR.
#   scripts/build.sh          everything: the viewer, its modules and the tests
#   scripts/build.sh --demo   the viewer and its two display modules only; a new build folder is
#                             configured without the tests, so nothing the tests use is needed
# Further arguments go to CMake. ccache is used when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TAVRO_BUILD_DIR:-build}
targets=()
args=()
if [ "${1:-}" = "--demo" ]; then
  shift
  targets=(--target tavro)
  # An existing build folder keeps its settings (the tests stay on where they were on).
  [ -f "$build/CMakeCache.txt" ] || args+=(-DTAVRO_TESTS=OFF)
else
  args+=(-DTAVRO_TESTS=ON)
fi
if command -v ccache >/dev/null && [ ! -f "$build/CMakeCache.txt" ]; then
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${args[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
