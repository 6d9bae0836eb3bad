#!/usr/bin/env bash
# Installs, from Debian's packages, whatever this project needs and the machine lacks.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev     # build, sanitizers, libFuzzer
  libgtest-dev libgmock-dev libbenchmark-dev         # tests and benchmarks
  zlib1g-dev libdeflate-dev                          # builder, generators, benchmark anchors
  libfreetype-dev fonts-liberation2                  # the pixel device's fonts, made at build time
  zip unzip p7zip-full libarchive-tools python3      # real ZIP tools for the tests
  clang-format                                       # the code's format, checked by the tests
  tmux time hyperfine strace                         # console test, measurements
  libx11-dev                                         # the X11 driver's declarations (loaded at run time)
  xvfb xdotool x11-utils x11-apps                    # the X11 driver's tests: a server, input, window facts
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev      # the Windows programs, cross-built
  wine64 wine fonts-wine                             # ... and run here for their tests
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
