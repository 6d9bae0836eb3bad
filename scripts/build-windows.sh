#!/usr/bin/env bash
# Cross-builds the Windows programs, sfxstub.exe and sfxbuild.exe, with MinGW-w64:
#   scripts/build-windows.sh [DIR]      (default build-windows; Release)
# The generators that run at build time come from a native build (DIR-tools).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$here/build-windows}
bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh" "$dir-tools" -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF >/dev/null
cmake --build "$dir-tools" --target sfxfontgen sfxtextgen >/dev/null
bash "$here/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" -DSFX_BUILD_TOOLS="$dir-tools"
