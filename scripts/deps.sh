#!/usr/bin/env bash
# Installs the Debian packages that are missing: `deps.sh run` for building and viewing,
# `deps.sh test` for that plus everything the tests, fuzzers and benchmarks use.
# `deps.sh package` is what scripts/package.sh needs to make the Debian package.
# `deps.sh --list run|test-only` prints a list, one package a line.
# `deps.sh web` is what the web page's build needs (scripts/build-web.sh), `deps.sh web-test`
# that plus the browsers its tests drive (tests/web/run.sh).
set -euo pipefail
run=(cmake ninja-build g++ pkg-config libsdl2-dev libpng-dev libchafa-dev)
test_only=(libgtest-dev libgmock-dev libbenchmark-dev libgif-dev giflib-tools python3 python3-pil
           netpbm imagemagick xvfb xauth xdotool clang libclang-rt-14-dev tmux time ccache strace
           xterm mlterm kitty fonts-dejavu-core libgl1-mesa-dri
           help2man dpkg-dev lintian desktop-file-utils shared-mime-info xdg-utils
           libfile-mimeinfo-perl man-db tumbler dbus-daemon dbus-bin libglib2.0-bin
           libgdk-pixbuf2.0-bin)
package=(help2man dpkg-dev)
web=(emscripten ninja-build cmake)
web_test=(chromium firefox-esr)
case "${1:-run}" in
  --list)
    case "${2:-}" in
      run) printf '%s\n' "${run[@]}" ;;
      test-only) printf '%s\n' "${test_only[@]}" ;;
      *) echo "usage: deps.sh --list run|test-only" >&2; exit 2 ;;
    esac
    exit 0 ;;
  run) want=("${run[@]}") ;;
  test) want=("${run[@]}" "${test_only[@]}") ;;
  package) want=("${run[@]}" "${package[@]}") ;;
  web) want=("${web[@]}") ;;
  web-test) want=("${web[@]}" "${web_test[@]}") ;;
  *) echo "usage: deps.sh [run|test|package|web|web-test|--list run|test-only]" >&2; exit 2 ;;
esac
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
