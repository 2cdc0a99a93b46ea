#!/usr/bin/env bash
# Throughput and peak memory of re-imposing a large PostScript file 4 up:
# the page scan reads the whole file once, the copier copies it once more.
#
#   bash bench/ps_throughput.sh [SIZE_MB ...]     (default: 12 and 48)
#
# VELM=path/to/velm uses that binary; otherwise a Release build is made in
# build-bench/. Prints, per input size, the elapsed time, MB/s (input bytes
# per second of the whole run) and the peak resident memory.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

if [ -z "${VELM:-}" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELM_BUILD_TESTS=OFF >/dev/null
  cmake --build build-bench -j"$(nproc)" --target velm >/dev/null
  VELM="$ROOT/build-bench/velm"
fi
VELM=$(cd "$(dirname "$VELM")" && pwd)/$(basename "$VELM")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# A DSC document of about SIZE MB: 1000 pages (the page table holds 1024),
# each filled with path-drawing lines.
make_input() {
  local mb=$1 file=$2
  awk -v target=$((mb * 1024 * 1024)) 'BEGIN {
    pages = 1000
    line = "newpath 72 72 moveto 540 720 lineto 0.5 setlinewidth stroke % filler"
    per = int(target / pages / (length(line) + 1)) + 1
    print "%!PS-Adobe-3.0"
    print "%%Creator: ps_throughput generator"
    print "%%Pages: " pages
    print "%%EndComments"
    print "/Helvetica findfont 24 scalefont setfont"
    print "%%EndProlog"
    for (p = 1; p <= pages; p++) {
      print "%%Page: " p " " p
      print "72 700 moveto (Page " p ") show"
      for (i = 0; i < per; i++) print line
      print "showpage"
    }
    print "%%Trailer"
    print "%%EOF"
  }' > "$file"
}

# Runs velm and prints "seconds peak_kB".
measure() {
  local input=$1
  if [ -x /usr/bin/time ] && /usr/bin/time -v true >/dev/null 2>&1; then
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -v -o "$WORK/time.txt" "$VELM" /N:4 /O:out.ps "$input" >/dev/null 2>&1
    end=$(date +%s.%N)
    local kb
    kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$WORK/time.txt")
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') $kb"
  else
    # Without GNU time: poll the high-water mark while the run lasts.
    local start end hwm=0 pid v
    start=$(date +%s.%N)
    "$VELM" /N:4 /O:out.ps "$input" >/dev/null 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
      v=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
      [ -n "$v" ] && [ "$v" -gt "$hwm" ] && hwm=$v
      sleep 0.005
    done
    wait "$pid"
    end=$(date +%s.%N)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') $hwm"
  fi
}

SIZES=("$@")
[ "${#SIZES[@]}" -eq 0 ] && SIZES=(12 48)

cd "$WORK"
printf '%-10s %10s %10s %12s %14s\n' "input" "bytes" "seconds" "MB/s" "peak RSS kB"
for mb in "${SIZES[@]}"; do
  make_input "$mb" "in$mb.ps"
  bytes=$(stat -c %s "in$mb.ps")
  # One warm-up run puts the file into the page cache.
  "$VELM" /N:4 /O:out.ps "in$mb.ps" >/dev/null 2>&1
  read -r secs kb < <(measure "in$mb.ps")
  mbs=$(awk -v n="$bytes" -v s="$secs" 'BEGIN {print n / 1048576 / s}')
  out=$(stat -c %s out.ps)
  printf '%-10s %10d %10.3f %12.1f %14s\n' "${mb} MB" "$bytes" "$secs" "$mbs" "$kb"
  if [ "$out" -lt "$bytes" ]; then
    echo "output ($out bytes) is smaller than the input: the copy is incomplete" >&2
    exit 1
  fi
done
