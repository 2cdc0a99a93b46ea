#!/usr/bin/env bash
# build-deps.bash: arrays, arithmetic, nested substitution
set -euo pipefail
deps=(cmake "g++" 'make')
for d in "${deps[@]}"; do
  if ! command -v "$d" >/dev/null; then
    echo "missing: $d (it's needed)" >&2
  fi
done
jobs=$(( $(nproc) > 6 ? 6 : $(nproc) ))
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
log="$root/build-$(date +%s).log"
echo "building in $root with $jobs jobs, log: ${log##*/}"
printf '%s\n' "it's done" | tee -a "$log"
