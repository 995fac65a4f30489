#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quillmark needs,
# skipping those already present. Runs apt-get through sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
  libmd4c-dev libmd4c-html0-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-webengine-dev qt6-webchannel-dev
  qt6-svg-dev libqt6svg6
  libqscintilla2-qt6-dev
  fonts-dejavu-core xdg-utils
  desktop-file-utils appstream shared-mime-info libglib2.0-bin
  chromium python3 python3-feedparser
  xvfb openbox xdotool x11-utils
  libssh-dev libgit2-dev qtkeychain-qt6-dev libsecret-1-0 openssh-server rsync git
  dbus gnome-keyring
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
