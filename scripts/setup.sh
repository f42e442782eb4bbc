#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Zelmor needs, and
# making and checking its Debian package (dpkg-shlibdeps, file, desktop-file-validate,
# the virtual display and xdotool of scripts/package-check.sh), and cross-building for
# Windows and testing it under Wine (mingw-w64, GoogleTest's sources, Wine; the window
# tests use the virtual display too), and making its release (zlib for mingw-w64, NSIS for
# the installer), and taking the pictures of the Windows windows (ImageMagick and xdotool,
# scripts/win32-screenshots.sh), and the file systems that the tests make and gather onto
# (mkfs of xfs, btrfs, exFAT, FAT and NTFS, their FUSE servers, an SSH server and sshfs).
# The Windows build cross-compiles exiv2 and expat from Debian's source packages: for
# them alone, this adds a deb-src entry to apt's sources when apt has none for Debian.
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
  libexiv2-dev exiv2 libxxhash-dev libmimalloc-dev
  clang-14 libclang-rt-14-dev
  fonts-noto-cjk
  xvfb xauth imagemagick
  dpkg-dev file gzip desktop-file-utils xdotool
  g++-mingw-w64-x86-64-posix googletest wine wine64 libz-mingw-w64-dev nsis
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

# The source packages the Windows build takes exiv2 and expat from: Debian 12's, the
# release the rest comes from.
deb_src=/etc/apt/sources.list.d/zelmor-deb-src.sources
updated=0
if ! (cd /tmp && apt-get source --print-uris -qq exiv2 expat >/dev/null 2>&1); then
  echo "Adding $deb_src: Debian's source packages, for the Windows build of exiv2 and expat" >&2
  "${sudo_cmd[@]}" tee "$deb_src" >/dev/null <<'SOURCES'
# Added by Zelmor's scripts/setup.sh: the source packages of exiv2 and expat, which its
# Windows build cross-compiles with mingw-w64.
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  "${sudo_cmd[@]}" apt-get update -q
  updated=1
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
if [ "$updated" = 0 ]; then
  "${sudo_cmd[@]}" apt-get update -q
fi
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
