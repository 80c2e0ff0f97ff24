#!/usr/bin/env bash
# Builds the libFuzzer targets of the pure code natively with clang
# (AddressSanitizer and UndefinedBehaviorSanitizer) in build/fuzz and runs
# every target for a bounded time, one process each, as many at once as the
# machine has cores.
#
#   bash scripts/fuzz.sh [SECONDS]     SECONDS per target, default 60
#
# Each target starts from its committed corpus, tests/fuzz/corpus/<target>/,
# and grows a working corpus in build/fuzz/corpus/<target>/ (kept between
# runs; the committed one is never written). An input that fails a check or
# trips a sanitizer is saved as build/fuzz/artifacts/<target>/crash-<sha1>;
# replay it with the plain program of the native build:
#   build/native/tests/fuzz/replay_<target> build/fuzz/artifacts/<target>/crash-...
# and, once the fault is mended, copy it into the committed corpus so the
# replay tests keep it fixed. Exit status 1 when any target found a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=$root/build/fuzz
targets=(convert_pack driver_name widen name_filter registry_text)

"$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKRASIO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cores=$(nproc)
cmake --build "$build" -j "$cores"

pids=()
for t in "${targets[@]}"; do
  # At most one target per core: wait for the oldest running one.
  if [ ${#pids[@]} -ge "$cores" ]; then wait "${pids[$(( ${#pids[@]} - cores ))]}" || true; fi
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
    "$build/corpus/$t" "$root/tests/fuzz/corpus/$t" >"$build/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=passed; else result=FAILED; status=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log" | tail -1)
  # A log without a coverage line (a target that failed at once) reports "?".
  cov=$(grep -o 'cov: [0-9]*' "$build/$t.log" | tail -1 | cut -d' ' -f2 || true)
  corpus=$(find "$build/corpus/$t" -type f | wc -l)
  printf '%-14s %s: %s runs in %s s, coverage %s, working corpus %s inputs\n' \
    "$t" "$result" "${runs:-?}" "$seconds" "${cov:-?}" "$corpus"
  if [ "$result" = FAILED ]; then
    grep -E 'check failed|ERROR: |SUMMARY: |Test unit written' "$build/$t.log" | head -5 | sed 's/^/    /' || true
  fi
done
exit $status
