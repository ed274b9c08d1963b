#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and
# runs every test: unit, widget (offscreen), player, site and the real
# program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONEBIRD_WERROR=ON
cmake --build build -j"$(nproc)"
# Qt WebEngine refuses to start as root unless its sandbox is off; this is
# for the tests only, never for the shipped program.
if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
# Side by side: every test has its own X server, session bus, folders and
# ports, and most of the time a test waits for the program it drives, so
# more tests than cores run at once. The slowest start first (their COST).
ctest --test-dir build --output-on-failure --timeout 900 -j"${TONEBIRD_TEST_JOBS:-4}"
