#!/usr/bin/env bash
# The browser tests: installs what they need (Debian's emscripten, chromium and firefox-esr,
# puppeteer-core and pngjs from npm into tests/web/node_modules), builds the native viewer
# (build/, or $TAVRO_BUILD_DIR) and the web page (build-web/), then runs tests/web/test_page.js
# in both browsers (its arguments, `chromium` or `firefox`, choose one).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh web-test
if ! command -v npm >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq npm
fi
TAVRO_BUILD_DIR=${TAVRO_BUILD_DIR:-build} scripts/build.sh --demo >/dev/null
scripts/build-web.sh >/dev/null
(cd tests/web && npm ci --no-audit --no-fund --silent)
TAVRO_BINARY=${TAVRO_BINARY:-$PWD/${TAVRO_BUILD_DIR:-build}/tavro} node tests/web/test_page.js "$@"
