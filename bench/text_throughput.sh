#!/usr/bin/env bash
# Throughput of the plain-text path: typesets a generated text file with the
# built velm into a PostScript file and prints MB/s and the peak memory.
#
#   bench/text_throughput.sh [velm binary] [size in MB] [extra velm switches...]
#
# The binary defaults to build/velm (or $VELM_BIN), the size to 20 MB.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-${VELM_BIN:-$here/build/velm}}
size_mb=${2:-20}
shift $(( $# > 2 ? 2 : $# ))
extra=("$@")

if [[ ! -x $bin ]]; then
  echo "velm binary not found: $bin (build it first, or pass its path)" >&2
  exit 1
fi
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
if (( size_mb < 10 )); then
  echo "size must be at least 10 MB" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velm-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Lines of 20 to 99 characters with the odd tab, parenthesis and backslash,
# and now and then a form feed: the mix a program listing or a report has.
awk -v target=$(( size_mb * 1024 * 1024 )) 'BEGIN {
  srand(42);
  words[0] = "alpha"; words[1] = "beta(x)"; words[2] = "gamma"; words[3] = "delta\\n";
  words[4] = "epsilon"; words[5] = "zeta"; words[6] = "\teta"; words[7] = "theta;";
  total = 0; n = 0;
  while (total < target) {
    len = 20 + int(rand() * 80); line = "";
    while (length(line) < len) line = line words[int(rand() * 8)] " ";
    line = substr(line, 1, len);
    if (++n % 500 == 0) line = line "\f";
    printf "%s\r\n", line;
    total += length(line) + 2;
  }
}' > "$work/input.txt"

bytes=$(stat -c %s "$work/input.txt")
cd "$work"

run_once() {
  local start end
  start=$(date +%s.%N)
  if [[ -x /usr/bin/time ]]; then
    if ! /usr/bin/time -v -o "$work/time.txt" "$bin" /O:out.ps "${extra[@]}" input.txt \
        >/dev/null 2>"$work/console.txt"; then
      echo "velm failed:" >&2
      tr '\r' '\n' < "$work/console.txt" | tail -n 5 >&2
      exit 1
    fi
  else
    "$bin" /O:out.ps "${extra[@]}" input.txt >/dev/null 2>"$work/console.txt" &
    local pid=$! hwm=0 v
    while kill -0 "$pid" 2>/dev/null; do
      v=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
      [[ -n $v ]] && (( v > hwm )) && hwm=$v
      sleep 0.01
    done
    if ! wait "$pid"; then
      echo "velm failed:" >&2
      tr '\r' '\n' < "$work/console.txt" | tail -n 5 >&2
      exit 1
    fi
    echo "Maximum resident set size (kbytes): $hwm" > "$work/time.txt"
  fi
  end=$(date +%s.%N)
  echo "$start $end"
}

best=""
for i in 1 2 3; do
  run_once > "$work/times.txt"
  read -r s e < "$work/times.txt"
  t=$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", e - s }')
  if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
done

peak_kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")
user_s=$(awk -F: '/User time/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")
sys_s=$(awk -F: '/System time/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")
out_bytes=$(stat -c %s "$work/out.ps")
awk -v b="$bytes" -v t="$best" -v o="$out_bytes" -v k="$peak_kb" -v x="${extra[*]}" \
    -v u="${user_s:-}" -v y="${sys_s:-}" 'BEGIN {
  printf "input     %.1f MB%s\n", b / 1048576, (x != "" ? "  (switches: " x ")" : "");
  printf "output    %.1f MB\n", o / 1048576;
  printf "time      %.3f s (best of 3)\n", t;
  printf "speed     %.1f MB/s\n", b / 1048576 / t;
  if (u != "") printf "cpu       %.2f s user, %.2f s system (last run)\n", u, y;
  printf "peak RSS  %.1f MB\n", k / 1024;
}'
