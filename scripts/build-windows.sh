#!/usr/bin/env bash
# Cross-builds the Windows programs, sfxstub.exe and sfxbuild.exe, with MinGW-w64:
#   scripts/build-windows.sh [DIR]      (default build-windows; Release)
# The generators that run at build time come from a native build: the folder SFX_BUILD_TOOLS
# names (one that holds sfxfontgen and sfxtextgen), else DIR-tools, made here.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$here/build-windows}
bash "$here/scripts/deps.sh"
tools=${SFX_BUILD_TOOLS:-}
if [ -z "$tools" ]; then
  tools=$dir-tools
  cmake -S "$here" -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF >/dev/null
fi
cmake --build "$tools" --target sfxfontgen sfxtextgen >/dev/null
bash "$here/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" -DSFX_BUILD_TOOLS="$tools"
