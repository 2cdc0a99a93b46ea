#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# the whole suite again with only the portable byte classifiers (as on a
# machine without SSE2: the formatter's, scanner's and decoder's fast paths
# must agree with them), then a short libFuzzer run of every fuzz target
# from its corpus in fuzz/corpus/. The corpus is kept in the repository and
# grows: inputs that reach new code are merged into it, and an input that
# crashed is added to it, so that every later run tries it again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --fuzz
SECONDS_PER_TARGET=${FUZZ_SECONDS:-30}
# Leaks inside system libraries are not velm's (each entry says why); an
# absolute path, since tests start velm in folders of their own.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELM_SANITIZE=ON -DVELM_WERROR=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
   ctest --output-on-failure -j"$(nproc)")

cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DVELM_PORTABLE=ON -DVELM_WERROR=ON \
  >/dev/null
cmake --build build-portable -j"$(nproc)"
(cd build-portable && ctest --output-on-failure -j"$(nproc)")

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELM_FUZZ=ON \
  -DVELM_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"
status=0
pids=()
targets=(FuzzCommandLine FuzzTextFormatter FuzzPostScriptScanner FuzzHostArguments FuzzPdfPages)
declare -A found
for target in "${targets[@]}"; do
  mkdir -p "fuzz/corpus/$target"
  found[$target]=$(mktemp -d)
  ./build-fuzz/$target -max_total_time="$SECONDS_PER_TARGET" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/$target-" "${found[$target]}" "fuzz/corpus/$target" \
    > "build-fuzz/$target.log" 2>&1 &
  pids+=("$!")
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    status=1
  fi
done
for target in "${targets[@]}"; do
  # What reached new code joins the corpus (only what adds coverage); a
  # crash joins it as it is.
  ./build-fuzz/$target -merge=1 "fuzz/corpus/$target" "${found[$target]}" \
    >> "build-fuzz/$target.log" 2>&1 || true
  for artifact in build-fuzz/"$target"-crash-* build-fuzz/"$target"-timeout-*; do
    if [ -e "$artifact" ]; then cp "$artifact" "fuzz/corpus/$target/"; fi
  done
  rm -rf "${found[$target]}"
  echo "== $target: $(grep -E '^Done [0-9]+ runs' "build-fuzz/$target.log" || echo 'did not finish')"
  if grep -qE 'ERROR: |runtime error:|==ERROR' "build-fuzz/$target.log"; then
    status=1
    tail -n 60 "build-fuzz/$target.log"
  fi
done
exit "$status"
