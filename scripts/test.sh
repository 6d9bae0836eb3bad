#!/usr/bin/env bash
# Every test: unit and integration tests under ASan and UBSan, then each fuzz target for a
# bounded time (FUZZ_SECONDS per target, 10 by default).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
build="$here/build-test"
bash "$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DSFX_SANITIZE=ON
(cd "$build" && ctest --output-on-failure -j"$(nproc)")
FUZZ_BUILD="$here/build-fuzz" FUZZ_JOBS="$(nproc)" bash "$here/tests/fuzz/run.sh" "${FUZZ_SECONDS:-10}"
