#!/usr/bin/env bash
# Builds what the benchmarks need and measures the program against a bare
# mpv on this machine; prints the table (also written to BUILD/bench-results.md).
#
#   bench/run.sh [--quick] [bench.py options]
#
# --quick: 2 runs and 15-second CPU windows instead of 5 runs of 60 s.
# BUILD defaults to build-bench; set TONEBIRD_BENCH_BUILD to use another.
# Needs: mpv, trayer, Xvfb, xdotool, ffmpeg, libbenchmark-dev
# (apt-get install -y mpv trayer xvfb xdotool ffmpeg libbenchmark-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TONEBIRD_BENCH_BUILD:-build-bench}

for tool in mpv trayer Xvfb xdotool ffmpeg; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install -y ${tool,,})" >&2; exit 1; }
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONEBIRD_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tonebird tunein_bench start_probe tonebird_variant
cmake --build "$build" -j"$(nproc)" --target favorites_bench || echo "no favorites_bench (libbenchmark-dev missing)" >&2

args=()
if [[ "${1:-}" == "--quick" ]]; then
    shift
    args=(--runs 2 --cpu-seconds 15 --idle-seconds 5 --tunein-runs 5)
fi
exec python3 bench/bench.py --build "$build" --out "$build/bench-results.md" "${args[@]}" "$@"
