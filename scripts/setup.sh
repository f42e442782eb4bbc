#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Zelmor needs, and
# making and checking its Debian package (dpkg-shlibdeps, file, desktop-file-validate,
# the virtual display and xdotool of scripts/package-check.sh), and cross-building for
# Windows and testing it under Wine (mingw-w64, GoogleTest's sources, Wine; the window
# tests use the virtual display too), and taking the pictures of the Windows windows
# (ImageMagick and xdotool, scripts/win32-screenshots.sh), and the file systems that the
# tests make and gather onto (mkfs of xfs, btrfs, exFAT, FAT and NTFS, their FUSE servers,
# an SSH server and sshfs).
# Packages that are already installed are skipped; apt is only touched when
# something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev tzdata
  libfuse3-dev fuse3
  e2fsprogs xfsprogs btrfs-progs exfat-fuse exfatprogs fusefat dosfstools ntfs-3g
  sshfs openssh-server openssh-client util-linux mount
  libexiv2-dev exiv2
  clang-14 libclang-rt-14-dev
  fonts-noto-cjk
  xvfb xauth imagemagick
  dpkg-dev file gzip desktop-file-utils xdotool
  g++-mingw-w64-x86-64-posix googletest wine wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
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
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
