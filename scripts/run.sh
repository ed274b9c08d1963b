#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player (build/tonebird).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target tonebird -j"$(nproc)"
args=("$@")
if [[ $(id -u) -eq 0 ]]; then
    echo "警告：以 root 身份运行，页面引擎不使用沙箱（--no-sandbox）。" >&2
    echo "Warning: running as root; the page engine runs without its sandbox (--no-sandbox)." >&2
    args=(--no-sandbox "${args[@]}")
fi
exec ./build/tonebird "${args[@]}"
