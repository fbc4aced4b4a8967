#!/usr/bin/env bash
# Installs every Debian package Tavrel needs to build, test, fuzz and benchmark.
# Idempotent: asks apt only for what is missing, and updates the package lists
# only when something is.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache dpkg-dev
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-charts-dev libqt6opengl6-dev
  hyperfine ripgrep
  libjpeg-dev libpcre2-dev libarchive-dev liblzma-dev libblkid-dev libzstd-dev libexpat1-dev zlib1g-dev
  libfuse3-dev fuse3
  libudfread-dev libcdio-dev libdiscid-dev
  libxxhash-dev libssl-dev xxhash
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xorriso genisoimage udftools python3-pycdlib dosfstools mtools shared-mime-info libarchive-tools qt6-translations-l10n
  libtag1-dev libexiv2-dev libmediainfo-dev libpng-dev
  ffmpeg libimage-exiftool-perl
  xvfb xauth x11-utils
  appstream desktop-file-utils librsvg2-bin bash-completion man-db dbus
  icewm openbox xdotool imagemagick x11-apps
  chromium python3 zstd
  postgresql postgresql-contrib optipng
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: run this script as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
