#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and benchmarking need.
# Quick when everything is present: apt-get runs only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  clang-14 libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6opengl6-dev libgl-dev
  libpng-dev libtiff-dev libjpeg-dev zlib1g-dev
  libtiff-tools pngcheck libjpeg-turbo-progs imagemagick giflib-tools python3-pil
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth iproute2 util-linux locales
  binutils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "setup-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale that writes numbers with a decimal comma, for the tests showing that the texts the
# programs write do not follow the locale. Without it those tests skip.
case "$(locale -a 2>/dev/null)" in
  *de_DE.utf8* | *de_DE.UTF-8*) ;;
  *)
    echo "setup-deps: generating the de_DE.UTF-8 locale"
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 ||
      echo "setup-deps: de_DE.UTF-8 could not be generated; the tests that need it skip"
    ;;
esac

# Intel HEX files written by others, for the firmware-image tests: fetched once with
# `apt-get download` and unpacked into build/deps/ (nothing is installed). The tests skip and say
# so while they are missing.
hex_packages=(arduino-core-avr arduino-mighty-1284p firmware-microbit-micropython
              hdmi2usb-fx2-firmware)
deps_dir="$(cd "$(dirname "$0")/.." && pwd)/build/deps"
stamp="$deps_dir/.hex-packages"
if [ "$(cat "$stamp" 2>/dev/null)" != "${hex_packages[*]}" ]; then
  echo "setup-deps: fetching ${hex_packages[*]} into $deps_dir"
  mkdir -p "$deps_dir"
  debs="$(mktemp -d)"
  trap 'rm -rf "$debs"' EXIT
  # apt's download user must be able to write where the packages land.
  chmod 0777 "$debs"
  if ! (cd "$debs" && apt-get download -qq "${hex_packages[@]}"); then
    echo "setup-deps: download failed; refreshing the package lists and trying once more"
    $SUDO apt-get update -qq
    (cd "$debs" && apt-get download -qq "${hex_packages[@]}") ||
      echo "setup-deps: the packages could not be fetched; the real-file HEX tests skip"
  fi
  if ls "$debs"/*.deb >/dev/null 2>&1; then
    for deb in "$debs"/*.deb; do
      dpkg-deb -x "$deb" "$deps_dir"
    done
    if [ "$(ls "$debs"/*.deb | wc -l)" -eq "${#hex_packages[@]}" ]; then
      echo "${hex_packages[*]}" >"$stamp"
    fi
  fi
fi
