#!/usr/bin/env bash
# Installs the Debian 12 packages Talmo needs to build, run and test; only the
# missing ones, so a prepared machine is left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-4-dev libwebkitgtk-6.0-dev
  nlohmann-json3-dev libsimdjson-dev libbrotli-dev libicu-dev libssl-dev openssl
  libgtest-dev googletest libbenchmark-dev libcpp-httplib-dev
  xvfb xauth dbus dbus-bin xdotool xclip libx11-dev python3
  dpkg-dev file
  openbox  # a real X11 window manager for the window-placement tests
  gstreamer1.0-tools  # gst-launch-1.0 makes the media the tests play
  # The engine plays media through GStreamer: WebM and Ogg, and the audio sink
  # (a fake one where no sound server runs).
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  mount    # the user's-path benchmark binds a test trust bundle in its own namespace
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(clang libclang-rt-14-dev valgrind)
  # Page-script tests run under node; the end-to-end tests also run on Wayland
  # (weston); the package is validated and installed; ccache keeps the second
  # build with other settings cheap.
  packages+=(nodejs weston lintian desktop-file-utils appstream xdg-utils ccache)
  # The spell-checking tests check English (the package recommends a dictionary);
  # the accessibility tests run their own accessibility bus and its registry.
  packages+=(hunspell-en-us at-spi2-core)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
