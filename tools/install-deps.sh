#!/bin/sh
# Installs what building, rendering and testing Quandrel need on Debian 12.
set -e

packages="build-essential cmake pkg-config juce-modules-source libgtest-dev libbenchmark-dev
  libsndfile1-dev libebur128-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
  libxinerama-dev libxrandr-dev libxcursor-dev libasound2-dev zlib1g-dev
  fonts-inter fonts-noto-core fonts-noto-mono
  sox xvfb xauth imagemagick lilv-utils lv2-dev sordi jackd2 jalv valgrind lintian man-db"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
