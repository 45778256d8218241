#!/usr/bin/env bash
# The Debian package, checked as a user gets it: scripts/package.sh makes it, lintian must report
# no error, and it is unpacked with dpkg -x into a folder that tests/e2e/test_desktop.py puts on
# PATH and XDG_DATA_DIRS (the installed tavro headless and with its modules, the desktop entry,
# the MIME types through xdg-mime, the manual page, thumbnails through tumbler). In CI
# (CI=true, as root) it is also installed with apt-get and removed again, leaving nothing behind.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(scripts/package.sh | tail -n 1)
echo "check-package: $deb"
dpkg-deb --field "$deb" Package Version Depends
out=$(lintian --fail-on error "$deb" 2>&1) || { echo "$out"; echo "check-package: lintian reports errors"; exit 1; }
echo "$out" | grep -E '^[EW]:' || true
echo "check-package: lintian reports no error"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
TAVRO_PREFIX=$root/usr TAVRO_SOURCE_DIR=$PWD TAVRO_BINARY=$root/usr/bin/tavro /usr/bin/python3 tests/e2e/test_desktop.py

if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
  tavro --version | grep -q '^tavro (TAVRO for Linux) ' || { echo "check-package: the installed tavro does not run"; exit 1; }
  files=$(dpkg -L tavro | while read -r f; do if [ -f "$f" ]; then echo "$f"; fi; done)
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge tavro >/dev/null
  left=$(for f in $files; do if [ -e "$f" ]; then echo "$f"; fi; done)
  [ -z "$left" ] || { echo "check-package: removing left $left"; exit 1; }
  grep -rqs 'x-dos-pic' /usr/share/mime/image/ && { echo "check-package: the MIME types stay registered"; exit 1; }
  echo "check-package: installed with apt-get and removed cleanly"
fi
