#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, skipping what is there.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libjpeg-dev
          binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 cpp ccache
          libmodbus-dev libftdi1-dev libhidapi-dev libnova-dev
          libmosquitto-dev mosquitto openssl
          dpkg-dev scdoc lintian desktop-file-utils appstream clang-format-14 clang-tidy-14)
# The end-to-end tests: an X server, a window manager, XTEST input, keyboard
# layouts, fonts and screenshots.
packages+=(xvfb openbox xdotool x11-utils x11-xkb-utils xkb-data xauth fonts-dejavu-core imagemagick)
# The windows under Wayland: a compositor (headless or nested in Xvfb) and
# Qt's Wayland platform.
packages+=(weston qt6-wayland)
# The switch clock's daylight-saving tests read the Europe/Berlin zone.
packages+=(tzdata)
# Clock jumps of the real process are made with libfaketime.
packages+=(libfaketime faketime)
# The web page of the serve verb: Qt's HTTP server; its browser tests drive Chromium.
packages+=(qt6-httpserver-dev qt6-websockets-dev chromium chromium-driver python3-selenium)
# The API is checked against its OpenAPI description with JSON Schema.
packages+=(python3-jsonschema)
# systemd-analyze checks the service units.
packages+=(systemd)
if [ "${ZRL8_WITH_FUZZ:-0}" = 1 ]; then packages+=(clang libclang-rt-14-dev); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
