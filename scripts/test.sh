#!/usr/bin/env bash
# Every test: the unit and integration tests in two builds, then each fuzz target for a
# bounded time (FUZZ_SECONDS per target, 10 by default). The Debug build runs under ASan and
# UBSan; the Release build has the flags users get (the stub stripped, without
# the code it never calls), so that what ships is tested too. The fuzz targets have a build
# of their own, sanitized.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"

passed=0
failed=0
status=0
# Builds one folder and runs CTest over it; a failing test does not stop the script, so that
# every build is tested and counted in the closing line.
suite() {
  local name=$1 build=$2
  shift 2
  bash "$here/scripts/build.sh" "$build" "$@"
  local log="$build/ctest-summary.txt" rc=0
  (cd "$build" && ctest --output-on-failure -j"$(nproc)") | tee "$log" || rc=$?
  local total failures
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  failures=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  if [ -z "$total" ] || [ -z "$failures" ]; then
    echo "$name: CTest gave no summary (exit $rc)"
    failed=$((failed + 1))
    status=1
    return
  fi
  if [ "$rc" -ne 0 ] || [ "$failures" -ne 0 ]; then status=1; fi
  passed=$((passed + total - failures))
  failed=$((failed + failures))
  echo "$name ($(basename "$build")): $((total - failures)) passed, $failures failed"
}

# The code follows .clang-format: each file that does not counts as one failure.
if [ -d "$here/.git" ] || git -C "$here" rev-parse --git-dir >/dev/null 2>&1; then
  unformatted=$(cd "$here" && git ls-files '*.cpp' '*.h' | while read -r f; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
  done)
  if [ -n "$unformatted" ]; then
    echo "not formatted as .clang-format says (clang-format -i FILE):"
    echo "$unformatted" | sed 's/^/  /'
    failed=$((failed + $(echo "$unformatted" | wc -l)))
    status=1
  fi
fi

suite "Debug, ASan and UBSan" "$here/build-test" -DCMAKE_BUILD_TYPE=Debug -DSFX_SANITIZE=ON
# The Windows programs, cross-built with the Release build's generators; the Release suite
# runs them under Wine.
release=(-DCMAKE_BUILD_TYPE=Release -DSFX_WINDOWS_BUILD="$here/build-windows")
bash "$here/scripts/build.sh" "$here/build-release" "${release[@]}"
SFX_BUILD_TOOLS="$here/build-release" bash "$here/scripts/build-windows.sh" "$here/build-windows" \
  || { echo "the Windows build failed"; failed=$((failed + 1)); status=1; }
suite "Release" "$here/build-release" "${release[@]}"
# A finding of the fuzz targets counts as one failure.
FUZZ_BUILD="$here/build-fuzz" FUZZ_JOBS="$(nproc)" bash "$here/tests/fuzz/run.sh" "${FUZZ_SECONDS:-10}" \
  || { failed=$((failed + 1)); status=1; }
# One closing line for both builds and the fuzzing (the fuzz targets' lines come before it).
echo "tests: $passed passed, $failed failed"
exit "$status"
