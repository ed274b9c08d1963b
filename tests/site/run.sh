#!/usr/bin/env bash
# Runs every test of the maker's site: the live directory search against fake
# mirrors on 127.0.0.1, the catalogue generator, and the pages in Debian's
# headless Chromium at the player's 475 x 415. Every title a page sets is read
# by the player's own parser through the title_probe program.
#
#   run.sh [FILE.test.js ...]   only those test files
#   run.sh --modules            only installs node_modules when missing
#
# Needs: node (>= 20), npm, /usr/bin/python3, chromium (apt-get install chromium),
# and TONEBIRD_TITLE_PROBE naming the built title_probe (ctest sets it), e.g.
#   TONEBIRD_TITLE_PROBE=build/tests/site/title_probe tests/site/run.sh
# Network: only npm's registry, and only when node_modules is missing.
# Screenshots land in $TONEBIRD_SHOTS (default: <tmp>/tonebird-site-shots).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ "${1:-}" == "--modules" ]]; then
  cd "$here"
  if [[ ! -d node_modules/playwright-core ]]; then
    npm ci --no-audit --no-fund --prefer-offline
  fi
  exit 0
fi

probe="${TONEBIRD_TITLE_PROBE:-}"
if [[ -z "$probe" || ! -x "$probe" ]]; then
  echo "site tests: TONEBIRD_TITLE_PROBE must name the built title_probe" \
    "(cmake --build build --target title_probe); got '${probe}'" >&2
  exit 1
fi
export TONEBIRD_TITLE_PROBE="$(cd "$(dirname "$probe")" && pwd)/$(basename "$probe")"

cd "$here"

chromium="${TONEBIRD_CHROMIUM:-/usr/bin/chromium}"
if [[ ! -x "$chromium" ]]; then
  echo "site tests: $chromium not found; install it with: apt-get install -y chromium" >&2
  exit 1
fi

if [[ ! -d node_modules/playwright-core ]]; then
  npm ci --no-audit --no-fund --prefer-offline
fi

files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
  files=(titleprobe.test.js directory.test.js build_catalogue.test.js catalogue.test.js)
fi

# One file at a time: the browser tests each start their own Chromium, and the
# machine may be small.
exec node --test --test-concurrency=1 "${files[@]}"
