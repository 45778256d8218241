#!/usr/bin/env bash
# Makes the Debian package of this tree: tavro_VERSION_ARCH.deb in build-deb/ (or
# $TAVRO_DEB_BUILD_DIR), and prints its path as the last line.
#
# The viewer alone is built there with the prefix /usr (the tests are not), and CPack packs
# exactly what `cmake --install` installs: the binary, its display modules in
# /usr/lib/ARCH/tavro, the manual page, the desktop entry, the MIME types, the thumbnailer and
# the README. dpkg-shlibdeps gives the dependencies; shared-mime-info's and desktop-file-utils'
# triggers register the types and the entry when it is installed. ccache is used when it is
# installed, so after scripts/build.sh the objects mostly come from its cache.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TAVRO_DEB_BUILD_DIR:-build-deb}
scripts/deps.sh package
args=()
if command -v ccache >/dev/null && [ ! -f "$build/CMakeCache.txt" ]; then
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# libpng and zlib as the shared libraries of the system: Debian keeps one copy of a library.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRO_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DTAVRO_PNG_ARCHIVE=OFF -DTAVRO_Z_ARCHIVE=OFF \
  "${args[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -f "$build"/tavro_*.deb
# The files are owned by root in the package whoever builds it; umask 022 gives them the
# permissions Debian expects.
(cd "$build" && umask 022 && cpack -G DEB >/dev/null)
ls "$PWD/$build"/tavro_*.deb
