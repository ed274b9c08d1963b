#!/usr/bin/env bash
# Runs every test of the maker's site: the title-command helper, the live
# directory search against fake mirrors on 127.0.0.1, the catalogue generator,
# and the pages in Debian's headless Chromium at the player's 475 x 415.
#
# Needs: node (>= 20), npm, /usr/bin/python3, chromium (apt-get install chromium).
# Network: only npm's registry, and only when node_modules is missing.
# Screenshots land in $TONEBIRD_SHOTS (default: <tmp>/tonebird-site-shots).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

chromium="${TONEBIRD_CHROMIUM:-/usr/bin/chromium}"
if [[ ! -x "$chromium" ]]; then
  echo "site tests: $chromium not found; install it with: apt-get install -y chromium" >&2
  exit 1
fi

if [[ ! -d node_modules/playwright-core ]]; then
  npm ci --no-audit --no-fund --prefer-offline
fi

# One file at a time: the browser tests each start their own Chromium, and the
# machine may be small.
exec node --test --test-concurrency=1 \
  titleparse.test.js \
  directory.test.js \
  build_catalogue.test.js \
  catalogue.test.js
