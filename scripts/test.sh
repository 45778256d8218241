#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test, checks the Debian package
# (scripts/check-package.sh), checks that the demo still builds and runs without the tests'
# packages (scripts/check-demo-build.sh), runs the fuzz smoke and the browser tests of the web page.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
# The Debian package: built, lintian, unpacked and used by the desktop's clients (in CI also
# installed with apt-get and removed).
scripts/check-package.sh
scripts/check-demo-build.sh
if [ -x scripts/fuzz-smoke.sh ]; then scripts/fuzz-smoke.sh; fi
# The web page built with emscripten and checked in headless chromium and Firefox ESR against the
# native snapshots (installs emscripten, both browsers and the tests' npm packages when missing).
tests/web/run.sh
