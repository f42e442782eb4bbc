#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Zelmor needs, and
# making and checking its Debian package (dpkg-shlibdeps, file, desktop-file-validate,
# the virtual display and xdotool of scripts/package-check.sh), and cross-building for
# Windows and testing it under Wine (mingw-w64, GoogleTest's sources, Wine; the window
# tests use the virtual display too), and making its release (zlib for mingw-w64, NSIS for
# the installer), and taking the pictures of the Windows windows (ImageMagick and xdotool,
# scripts/win32-screenshots.sh), and the file systems that the tests make and gather onto
# (mkfs of xfs, btrfs, exFAT, FAT and NTFS, their FUSE servers, an SSH server and sshfs,
# a Samba server and the FUSE client smbnetfs),
# and the videos the capture-date tests make (ffmpeg) and the reader they are held equal
# to (exiftool).
# The Windows build cross-compiles exiv2 and expat from Debian's source packages: for
# them alone, where apt knows no source packages, this adds deb-src entries to apt's
# sources, made from the host's own deb entries of its release (the same URIs, suites,
# components and keys; scripts/deb-src-entries.sh), and says what it writes.
# Packages that are already installed are skipped; apt is only touched when
# something is missing. The package names are Debian 12's: on another release it changes
# nothing and says so.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
made_for_id=debian
made_for_version=12
made_for_codename=bookworm

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev tzdata
  libfuse3-dev fuse3
  e2fsprogs xfsprogs btrfs-progs exfat-fuse exfatprogs fusefat dosfstools ntfs-3g
  sshfs openssh-server openssh-client util-linux mount
  samba smbnetfs
  libexiv2-dev exiv2 libxxhash-dev libmimalloc-dev
  ffmpeg libimage-exiftool-perl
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

# Stops before changing anything on a release whose package names may differ.
release_check() {
  local id="" version_id="" pretty=""
  if [ -r /etc/os-release ]; then
    id=$(. /etc/os-release && echo "${ID:-}")
    version_id=$(. /etc/os-release && echo "${VERSION_ID:-}")
    pretty=$(. /etc/os-release && echo "${PRETTY_NAME:-}")
  fi
  if [ "$id" != "$made_for_id" ] || [ "$version_id" != "$made_for_version" ]; then
    echo "scripts/setup.sh is made for Debian $made_for_version ($made_for_codename), and this system is" \
      "${pretty:-unknown (no /etc/os-release)}: it changes nothing here." >&2
    echo "Install the packages listed in scripts/setup.sh under this release's names" \
      "(and apt's deb-src entries for exiv2 and expat), then build." >&2
    exit 1
  fi
}

# The source packages the Windows build takes exiv2 and expat from, from where the host
# takes its binary packages.
deb_src=/etc/apt/sources.list.d/zelmor-deb-src.sources
updated=0
if ! (cd /tmp && apt-get source --print-uris -qq exiv2 expat >/dev/null 2>&1); then
  release_check
  eval "$(apt-config shell source_list Dir::Etc::sourcelist/f source_parts Dir::Etc::sourceparts/d)"
  sources=("$source_list")
  for f in "$source_parts"*.list "$source_parts"*.sources; do
    [ "$f" = "$deb_src" ] || sources+=("$f")
  done
  entries=$("$here/deb-src-entries.sh" "$made_for_codename" "${sources[@]}")
  if [ -z "$entries" ]; then
    echo "apt knows no source packages, and its sources (${sources[*]}) hold no deb entry of" \
      "$made_for_codename to take them from: add a deb-src entry for Debian's main archive and run this again." >&2
    exit 1
  fi
  text="# Written by Zelmor's scripts/setup.sh: the source packages of exiv2 and expat, which its
# Windows build cross-compiles with mingw-w64, from where this host's deb entries take
# its packages. Removing this file takes nothing else away.
$entries"
  echo "apt knows no source packages (the Windows build cross-compiles exiv2 and expat from them):" \
    "writing $deb_src from the deb entries of $made_for_codename in apt's sources:" >&2
  printf '%s\n' "$text" | sed 's/^/  | /' >&2
  printf '%s\n' "$text" | "${sudo_cmd[@]}" tee "$deb_src" >/dev/null
  echo "Updating apt's package lists (apt-get update)." >&2
  "${sudo_cmd[@]}" apt-get update -q
  updated=1
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

release_check
echo "Installing: ${missing[*]}" >&2
if [ "$updated" = 0 ]; then
  "${sudo_cmd[@]}" apt-get update -q
fi
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
