#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build Tonebird, and with
# --tests also what its tests use. Runs apt-get through sudo when not root.
set -euo pipefail

runtime=(cmake g++ pkg-config make
         qt6-base-dev qt6-webengine-dev qt6-translations-l10n libmpv-dev libqt6sql6-sqlite
         fonts-wqy-microhei fonts-arphic-uming)
tests=(libgtest-dev xvfb xauth ffmpeg trayer openbox x11-apps x11-utils x11-xserver-utils
       xdotool imagemagick python3 chromium
       dpkg-dev file lintian desktop-file-utils appstream
       dbus-daemon dbus-x11 playerctl python3-dbus python3-gi python3-dbusmock
       weston xwayland qt6-wayland pulseaudio xdg-utils)
# A station on its own addresses in a network namespace, over http and https.
tests+=(iproute2 openssl valgrind)
# A screen reader's view: the accessibility bus and its client.
tests+=(at-spi2-core python3-pyatspi)

want=("${runtime[@]}")
if [[ "${1:-}" == "--tests" ]]; then
    want+=("${tests[@]}")
    command -v node >/dev/null 2>&1 || want+=(nodejs npm)
fi

missing=()
for pkg in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
