#!/usr/bin/env bash
# The long load cases of the self-extractor (not run by CI): 20,000 small entries, and one
# entry of 3 GiB stored and one deflated, each unzipped completely and checked (sizes and
# CRC-32), with the time and peak memory of each run against a run of a small archive.
#
#   bash tests/hardening/load.sh [BUILD_DIR] [load.py options]
#
# BUILD_DIR (default build-release) is configured and built as a Release build of sfxstub
# and sfxbuild when needed (JOBS parallel jobs, default 4). The cases work in $TMPDIR/sfx-load
# (or --work DIR) and need about 6.5 GiB free there for the 3 GiB entry; --size GIB makes the
# large entry smaller, --entries N changes the count, --cases small,many,stored,deflated picks.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build-release}
[ $# -gt 0 ] && shift
bash "$here/scripts/deps.sh"
mkdir -p "$build"
log="$build/load-build.log"
if ! { cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF &&
       cmake --build "$build" --target sfxstub sfxbuild -j"${JOBS:-4}"; } >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "load.sh: the Release build failed (whole log: $log)" >&2
  exit 1
fi
df -h "${TMPDIR:-/tmp}"
exec python3 "$here/tests/hardening/load.py" --build "$build" "$@"
