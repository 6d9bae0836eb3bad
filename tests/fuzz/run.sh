#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time on a copy of its seed corpus.
#
#   tests/fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default: $FUZZ_SECONDS, else 10); TARGETs are names such as walk or
# fuzz_walk (default: all). The build folder is build-fuzz in the checkout ($FUZZ_BUILD to
# change it). Prints per target the executions run; exits non-zero when any target finds
# something, and leaves the reproducer and the log in the work folder it names. The DOS
# machine watches folders for changes as the program does; FUZZ_WATCHING=0 turns that off.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${FUZZ_SECONDS:-10}
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
build=${FUZZ_BUILD:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-4}

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -g -O1"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DSFX_FUZZ=ON -DSFX_TESTS=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
# The generators run during the build are instrumented too; what they keep until exit is
# not this script's concern.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" --target fuzz_all -j"$jobs"

# Options per target. The input sizes keep one execution short. The machine is reset as
# every input ends, so no target keeps blocks across inputs and leak detection stays on.
options_for() {
  case "$1" in
    fuzz_cmdline) echo "-max_len=160" ;;
    fuzz_winini) echo "-max_len=2048" ;;
    fuzz_inflate_memory) echo "-max_len=4096" ;;
    fuzz_inflate_entry) echo "-max_len=8192" ;;
    fuzz_settings) echo "-max_len=2048" ;;
    fuzz_walk) echo "-max_len=8192" ;;
    fuzz_dialog_template) echo "-max_len=2048" ;;
    *) echo "" ;;
  esac
}

targets=()
if [ $# -gt 0 ]; then
  for t in "$@"; do targets+=("fuzz_${t#fuzz_}"); done
else
  for bin in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$bin" ] && [ -f "$bin" ] && targets+=("$(basename "$bin")")
  done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sfx-fuzz-run-XXXXXX")
# The drives the targets write to: in memory where the machine has a memory file system, and
# removed at the end even when a target died without cleaning up.
scratch=$(mktemp -d /dev/shm/sfx-fuzz-scratch-XXXXXX 2>/dev/null || mktemp -d "$work/scratch-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export FUZZ_SCRATCH=$scratch
failed=0
total=0
for t in "${targets[@]}"; do
  bin="$build/tests/fuzz/$t"
  name=${t#fuzz_}
  if [ ! -x "$bin" ]; then
    echo "$t: not built"
    failed=1
    continue
  fi
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  if [ -d "$here/corpus/$name" ]; then cp -r "$here/corpus/$name/." "$work/$name/corpus/"; fi
  # Reproducers of findings not yet mended run first, with the seeds.
  for r in "$here/crashes/$name"-*.bin; do [ -f "$r" ] && cp "$r" "$work/$name/corpus/"; done
  log="$work/$name/log"
  set +e
  # -close_fd_mask=2 quiets the program's own log lines (one per message box); the fuzzer's
  # and the sanitizers' reports still reach the log. -reload=0: nothing but this run writes
  # its corpus, so the fuzzer need not list and read it again every second. A feature counts
  # as rare while seen fewer than 16 times (not 255): in a run of some ten thousand inputs
  # the list of rare features otherwise holds nearly every feature, and the fuzzer searches
  # it for every feature of every input, which costs more than many an input itself.
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -close_fd_mask=2 -reload=0 -entropic_feature_frequency_threshold=16 \
    -artifact_prefix="$work/$name/artifacts/" $(options_for "$t") \
    "$work/$name/corpus" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  total=$((total + runs))
  if [ $rc -ne 0 ]; then
    failed=1
    echo "$t: FINDING after $runs executions (exit $rc)"
    grep -E '==FINDING==|ERROR: |SUMMARY: |runtime error|^    #[0-9]+ ' "$log" | head -40 || true
    for a in "$work/$name/artifacts/"*; do [ -f "$a" ] && echo "  reproducer: $a"; done
    echo "  log: $log"
  else
    echo "$t: $runs executions in ${seconds}s, no finding"
  fi
done

if [ $failed -ne 0 ]; then
  echo "fuzzing: findings; see $work"
  exit 1
fi
rm -rf "$work"
echo "fuzzing: ${#targets[@]} targets, $total executions, no finding"
