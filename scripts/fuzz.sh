#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang in build-fuzz/ and runs all of
# them at once, each for a bounded time, on a scratch copy of its seed corpus
# (the committed corpus is never written). Exits non-zero on any finding; the
# inputs that failed are kept in build-fuzz/findings/<target>/.
#   scripts/fuzz.sh [SECONDS]   seconds per target, default 60
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case "$seconds" in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac
targets=(fuzz_key_sequence fuzz_settings fuzz_tables)

scripts/install-deps.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DIME_FUZZ=ON -DIME_BUILD_TESTS=OFF \
  -DIME_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --parallel

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings=build-fuzz/findings
rm -rf "$findings"

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target/corpus" "$scratch/$target/artifacts"
  cp fuzz/corpus/"$target"/* "$scratch/$target/corpus/"
  # -timeout: one input may take this long (a new engine parses the whole
  # dictionary); anything slower is a hang and counts as a finding.
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build-fuzz/"$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 \
    -print_final_stats=1 -artifact_prefix="$scratch/$target/artifacts/" \
    "$scratch/$target/corpus" >"$scratch/$target/log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$target/log" | grep -o '[0-9]*$' || true)
    echo "$target: no finding in ${seconds}s (${runs:-?} inputs)"
  else
    status=1
    echo "$target: FINDING" >&2
    tail -n 60 "$scratch/$target/log" >&2
    mkdir -p "$findings/$target"
    cp "$scratch/$target/log" "$findings/$target/"
    cp "$scratch/$target/artifacts/"* "$findings/$target/" 2>/dev/null || true
    echo "failing inputs and the log: $findings/$target/" >&2
  fi
done
exit "$status"
