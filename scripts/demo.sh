#!/usr/bin/env bash
# Builds velm and prints the shipped sample text 4 up into out/sample.ps.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --build-only
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELM_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target velm >/dev/null
mkdir -p out
./build/velm /N:4 /O:out/sample.ps samples/sample.txt
echo "View it with gv $(pwd)/out/sample.ps, or print it with lp $(pwd)/out/sample.ps"
