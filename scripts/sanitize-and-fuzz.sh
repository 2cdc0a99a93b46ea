#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then a short libFuzzer run of every fuzz target from its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --fuzz
SECONDS_PER_TARGET=${FUZZ_SECONDS:-30}

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELM_SANITIZE=ON -DVELM_WERROR=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
   ctest --output-on-failure -j"$(nproc)")

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_FUZZ=ON \
  -DVELM_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"
status=0
pids=()
for target in FuzzCommandLine FuzzTextFormatter FuzzPostScriptScanner; do
  corpus=$(mktemp -d)
  ./build-fuzz/$target -max_total_time="$SECONDS_PER_TARGET" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/$target-" "$corpus" "fuzz/seeds/$target" \
    > "build-fuzz/$target.log" 2>&1 &
  pids+=("$!")
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    status=1
  fi
done
for target in FuzzCommandLine FuzzTextFormatter FuzzPostScriptScanner; do
  echo "== $target: $(grep -E '^Done [0-9]+ runs' "build-fuzz/$target.log" || echo 'did not finish')"
  if grep -qE 'ERROR: |runtime error:|==ERROR' "build-fuzz/$target.log"; then
    status=1
    tail -n 60 "build-fuzz/$target.log"
  fi
done
exit "$status"
