#!/usr/bin/env bash
# Builds what the benchmarks need and measures the program side by side with
# goodvibes and a bare mpv on this machine; prints the table (also written
# to BUILD/bench-results.md).
#
#   bench/run.sh [--quick] [bench.py options]
#
# --quick: 2 rounds and 15-second CPU windows instead of 3 rounds of 60 s.
# BUILD defaults to build-bench; set TONEBIRD_BENCH_BUILD to use another.
# Needs (apt-get install -y ...): mpv goodvibes strawberry pulseaudio pulseaudio-utils
# dbus-daemon libglib2.0-bin trayer xvfb xdotool ffmpeg iproute2 util-linux
# libbenchmark-dev. Run it as root (memory figures read /proc/PID/pagemap).
# Builds with one job unless TONEBIRD_BENCH_JOBS says otherwise (the machine
# is shared).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TONEBIRD_BENCH_BUILD:-build-bench}
jobs=${TONEBIRD_BENCH_JOBS:-1}

for tool in mpv goodvibes strawberry pulseaudio parec pactl dbus-daemon gdbus trayer Xvfb xdotool ffmpeg; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see the top of $0)" >&2; exit 1; }
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONEBIRD_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs" --target tonebird tunein_bench start_probe
cmake --build "$build" -j"$jobs" --target favorites_bench || echo "no favorites_bench (libbenchmark-dev missing)" >&2

args=()
if [[ "${1:-}" == "--quick" ]]; then
    shift
    args=(--runs 2 --cpu-seconds 15 --idle-seconds 5 --skip-favorites)
fi
cmd=(python3 bench/bench.py --build "$build" --out "$build/bench-results.md" "${args[@]}" "$@")

# Loopback only: nothing a player does can reach the network, and nothing on
# the network disturbs the figures. Not permitted everywhere (containers).
if unshare -n true 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${cmd[@]}"
fi
echo "note: no network namespace of our own here (unshare -n not permitted); measuring on the machine's network" >&2
exec "${cmd[@]}"
