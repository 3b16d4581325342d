#!/usr/bin/env bash
# Copyright 2026 The Talvimer Authors
# SPDX-License-Identifier: MIT
#
# Installs the Debian packages that building, running, packaging and testing Talvimer need, when
# any of them is missing, by the names of the release this machine runs (Debian 12 or 13).
set -euo pipefail

packages=(
  # the build
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools libgl-dev
  # GNOME's proxy setting, read through GSettings; fontconfig's language for the widgets
  libglib2.0-dev libfontconfig-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the fuzzer and the sanitizers' clang runtime (the unversioned name follows the release)
  clang libclang-rt-dev
  # what the program needs at run time beside its linked libraries
  libqt6webenginecore6-bin qt6-qpa-plugins fonts-noto-cjk qt6-translations-l10n
  # the outside-in tests: a virtual display, X input and screenshots
  libx11-dev libxcb1-dev libxtst-dev libxdo-dev
  xvfb xauth xdotool x11-utils imagemagick
  # the session and screen-reader tests: a private session bus and an AT-SPI client in Python
  dbus-daemon dbus-bin dbus-x11 at-spi2-core python3 python3-dbus python3-gi python3-pyatspi
  # a Chinese desktop: an input method with a pinyin engine, GNOME's settings, the clipboard
  ibus ibus-libpinyin gsettings-desktop-schemas dconf-gsettings-backend dconf-service
  libglib2.0-bin xclip
  # the desktop entry, the AppStream metadata, the icons and the Debian package
  desktop-file-utils appstream librsvg2-bin dpkg-dev file lintian
)

# Qt's SVG icon engine, which draws the window's icon: in libqt6svg6 itself up to Debian 12,
# in a package of its own from Debian 13 on.
. /etc/os-release
case "${VERSION_CODENAME:-}" in
  bookworm) packages+=(libqt6svg6) ;;
  *) packages+=(qt6-svg-plugins) ;;
esac

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
