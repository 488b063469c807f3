#!/usr/bin/env bash
# Brings every Debian package the project needs to build, test and run the demo.
# Does nothing when they are all present. Pass --bench to add the benchmark-only
# peers (OpenCV), --fuzz for the fuzzing toolchain.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev liblcms2-dev libfftw3-dev libexiv2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgs-common   # its CMYK output profile serves the colour-managed CMYK conversions
  fonts-dejavu-core fonts-liberation2
  xvfb xdotool libx11-dev   # the demo's test on a private X server, clicked as a user would
  python3-dev pybind11-dev python3-numpy   # the Python module kestrel
  python3-pytest python3-opencv python3-dask   # its tests: OpenCV's scores, the Dask example
)
for arg in "$@"; do
  case "$arg" in
    --bench) packages+=(libopencv-dev) ;;
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    --tools) packages+=(fonts-noto-color-emoji) ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
