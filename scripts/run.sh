#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player (build/tonebird).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target tonebird -j"$(nproc)"
exec ./build/tonebird "$@"
