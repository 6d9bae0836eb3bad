#!/usr/bin/env bash
# Every test: unit and integration tests under ASan and UBSan, then the fuzz targets briefly.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
build="$here/build-test"
bash "$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DSFX_SANITIZE=ON
cd "$build"
ctest --output-on-failure -j"$(nproc)"
