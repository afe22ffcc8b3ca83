#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Morvext
# needs. Safe to run again: packages already present are left alone, and the
# package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # player, snapshots
  libvlc-dev vlc-plugin-base vlc-plugin-video-output
  # encoding, muxing, colour conversion
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  # the card shown while music plays (any UTF-8 text)
  libpango1.0-dev libcairo2-dev
  # pictures, archives, checksums
  libjpeg62-turbo-dev libpng-dev libzip-dev zlib1g-dev
  # WebSocket server, HTTPS client
  libwebsockets-dev libcurl4-openssl-dev ca-certificates
  # UPnP control point and media server
  libgupnp-1.6-dev libgupnp-av-1.0-dev libsoup-3.0-dev libglib2.0-dev libxml2-dev
  # desktop parts, interface shell, off-screen browser
  qt6-base-dev qt6-webengine-dev
  # sound device, window capture
  libpulse-dev libx11-dev libxext-dev libxcb1-dev libxtst-dev libxcomposite-dev libxdamage-dev libxfixes-dev
  # off-screen browser: its private display and sound server, DevTools messages
  xvfb pulseaudio nlohmann-json3-dev
  # text on the generated intro clip, the test card and the music card (the
  # fallback font draws Chinese, Japanese and Korean titles)
  fonts-dejavu-core fonts-droid-fallback
  # desktop integration used at run time
  xdg-utils xdg-user-dirs
  # the service manager's notifications, logind's sleep inhibitor
  libsystemd-dev
  # the Debian package and its checks
  dpkg-dev fakeroot lintian desktop-file-utils
  # tests
  libgtest-dev libgmock-dev ffmpeg curl iproute2 procps
  xvfb openbox pulseaudio
  gmediarender rygel-playbin
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav
  chromium nodejs npm python3 openssl
  # benchmarks
  libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# A machine that came with its own Node.js and npm keeps them.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]}")
fi

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
