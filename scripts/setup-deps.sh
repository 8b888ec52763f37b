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
