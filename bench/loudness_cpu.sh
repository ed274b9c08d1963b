#!/usr/bin/env bash
# What the 音量均衡 filter costs: decodes the same ten minutes of a 128 kbit/s
# MP3 as fast as it goes, with and without the filter chain the player sets
# (lavfi dynaudnorm), and prints the CPU seconds each took per hour of sound.
# Needs mpv and ffmpeg; leaves nothing behind.
set -euo pipefail
FILTER='lavfi=[dynaudnorm=f=250:g=15]'   # as platform/player/mpvplayer.cpp sets it
SECONDS_OF_SOUND=600
ROUNDS=${ROUNDS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A tone whose loudness changes, as stations' do, and some noise.
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=${SECONDS_OF_SOUND}" \
    -f lavfi -i "anoisesrc=amplitude=0.05:duration=${SECONDS_OF_SOUND}" \
    -filter_complex "[0]volume='0.2+0.7*abs(sin(t/7))':eval=frame[a];[a][1]amix=inputs=2" \
    -ac 2 -ar 44100 -b:a 128k "$work/sound.mp3"
cpu() { # user+sys seconds of one decode
    local out
    out=$( { /usr/bin/time -f '%U %S' mpv --no-config --really-quiet --no-video --ao=null --ao-null-untimed \
        "$@" "$work/sound.mp3" >/dev/null; } 2>&1 | tail -1)
    awk '{print $1 + $2}' <<<"$out"
}
for label in off on; do
    total=0
    for _ in $(seq "$ROUNDS"); do
        if [[ $label == on ]]; then s=$(cpu --af="$FILTER"); else s=$(cpu); fi
        total=$(awk -v a="$total" -v b="$s" 'BEGIN{print a + b}')
    done
    awk -v t="$total" -v r="$ROUNDS" -v n="$SECONDS_OF_SOUND" -v l="$label" \
        'BEGIN{printf "音量均衡 %-3s %.2f CPU seconds per hour of sound (%.3f %% of one core)\n", l, t/r*3600/n, t/r/n*100}'
done
