#!/usr/bin/env bash
# Every test: unit and integration tests under ASan and UBSan, then each fuzz target for a
# bounded time (FUZZ_SECONDS per target, 10 by default).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
build="$here/build-test"
bash "$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DSFX_SANITIZE=ON
log="$build/ctest-summary.txt"
(cd "$build" && ctest --output-on-failure -j"$(nproc)") | tee "$log"
FUZZ_BUILD="$here/build-fuzz" FUZZ_JOBS="$(nproc)" bash "$here/tests/fuzz/run.sh" "${FUZZ_SECONDS:-10}"
# One closing line for the whole run (the fuzz targets' lines come after CTest's summary).
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
failed=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
echo "tests: $((total - failed)) passed, $failed failed"
