#!/usr/bin/env bash
# Would scripts/demo.sh work on a machine that has only what `scripts/deps.sh run` installs?
# Runs the demo (build and headless tour) in a private mount namespace in which the files of the
# packages that only the tests need (GoogleTest, Google Benchmark, giflib's headers, Pillow, ...)
# are hidden: their folders are covered by empty ones, their headers by one that stops the
# compiler, the rest by empty files. Needs root (unshare -m). Builds into build-demo-check, with
# ccache when there is one, so a second run is quick.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != --inside ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "check-demo-build: needs root for a private mount namespace; skipped"
    exit 0
  fi
  exec unshare -m --propagation private "$0" --inside
fi

hidden_packages=$(scripts/deps.sh --list test-only | sort -u)
installed=()
for p in $hidden_packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && installed+=("$p")
done

stop=$(mktemp)
echo '#error "a header of a package only the tests install"' >"$stop"
empty_dir=$(mktemp -d)
empty_file=$(mktemp)
# Their files under the folders a build searches, shortest paths first.
paths=$(dpkg -L "${installed[@]}" 2>/dev/null | grep -E '^/usr/(include|lib|share/cmake|src)/' | sort -u)
# Folders whose every owner is one of these packages are covered whole.
dirs=()
while IFS= read -r d; do [ -d "$d" ] && [ ! -L "$d" ] && dirs+=("$d"); done <<<"$paths"
own=$(printf '%s\n' "${installed[@]}" | sort -u)
whole=()
if [ ${#dirs[@]} -gt 0 ]; then
  while IFS= read -r line; do
    owners=${line%%: /*}
    dir=/${line#*: /}
    others=$(echo "$owners" | tr ',' '\n' | sed 's/^ *//; s/:.*//; /^$/d' | sort -u | comm -23 - <(echo "$own"))
    [ -z "$others" ] && whole+=("$dir")
  done < <(dpkg-query -S "${dirs[@]}" 2>/dev/null)
fi
hidden=0
covered=()
while IFS= read -r path; do
  skip=""
  for c in "${covered[@]}"; do case "$path" in "$c"/*) skip=yes; break ;; esac; done
  [ -n "$skip" ] && continue
  [ -L "$path" ] && continue
  if [ -d "$path" ]; then
    for w in "${whole[@]}"; do
      if [ "$w" = "$path" ]; then
        mount --bind "$empty_dir" "$path" && hidden=$((hidden + 1)) && covered+=("$path")
        break
      fi
    done
  elif [ -f "$path" ]; then
    case "$path" in
      *.h|*.hpp|*.hh|*.inc) mount --bind "$stop" "$path" ;;
      *) mount --bind "$empty_file" "$path" ;;
    esac
    hidden=$((hidden + 1))
  fi
done <<<"$paths"
echo "check-demo-build: $hidden folders and files of ${#installed[@]} test-only packages hidden"

# Proof that the hiding works: GoogleTest's header no longer compiles.
if echo '#include <gtest/gtest.h>' | g++ -std=c++20 -fsyntax-only -x c++ - 2>/dev/null; then
  echo "check-demo-build: gtest/gtest.h is still visible; the check proves nothing"
  exit 1
fi

unset DISPLAY WAYLAND_DISPLAY
export TAVRO_BUILD_DIR=build-demo-check TAVRO_DEMO_OUT=build-demo-check/out
# Configured afresh each time (the objects are kept): a package the configuration looks for
# must be missed now.
rm -f build-demo-check/CMakeCache.txt
if ! scripts/demo.sh </dev/null; then
  echo "check-demo-build: scripts/demo.sh fails without the tests' packages"
  exit 1
fi
grep -q "TAVRO_TESTS:BOOL=OFF" build-demo-check/CMakeCache.txt || { echo "check-demo-build: the tests were configured"; exit 1; }
echo "check-demo-build: the demo builds and runs without the tests' packages"
