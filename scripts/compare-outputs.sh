#!/usr/bin/env bash
# Runs two velm binaries on the same corpus (the README examples, the
# samples, and documents made by groff, enscript and pdftops) and reports
# every output that differs by a byte. For changes that must not change
# what is printed:  scripts/compare-outputs.sh OLD-velm NEW-velm
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 OLD-velm NEW-velm" >&2; exit 2; }
old=$(realpath "$1"); new=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1766000000 VELM=
cd "$work"
cp "$root/samples/sample.txt" "$root/samples/brochure.ps" .
cp "$root/samples/sample.txt" report.txt
cp "$root/samples/brochure.ps" manual.ps
printf 'tab\there\n(paren) \\back\nlong %0300d\n\fafter form feed\r\n' 0 > notes.txt
if command -v groff >/dev/null; then
  printf '.TH T 1\n.SH NAME\nt \\- test\n.SH TEXT\n%s\n.bp\nsecond page\n' \
    "$(head -c 3000 "$root/samples/sample.txt" | tr -d '\\')" | groff -man -Tps > groff.ps
fi
command -v enscript >/dev/null && enscript -q -p enscript.ps "$root/samples/sample.txt"
if command -v pdftops >/dev/null && command -v ps2pdf >/dev/null && [ -f groff.ps ]; then
  ps2pdf groff.ps groff.pdf && pdftops groff.pdf pdftops.ps
fi
touch -d @1766000000 ./*

cases=(
  "/N:4 report.txt"
  "/N:2 /NUmber report.txt notes.txt"
  "/Booklet manual.ps"
  "/N:3:2 /PAPer:A4 /BORder:BOX notes.txt"
  "/PHeader:@FName@@_@Printed_@Now:yyyy-mm-dd@ report.txt"
  "sample.txt"
  "/BORder:BOX /VHGray:90:0 brochure.ps"
  "/Booklet:DROPSHADOW brochure.ps"
  "/N:4 /Feed:2PASS report.txt"
  "/N:2 /Feed:2PASS brochure.ps"
  "/Booklet report.txt"
  "/N:8 /Truncate /COlumns:40 notes.txt report.txt"
  "/PFill:1 /N:4 notes.txt brochure.ps report.txt"
  "/Pages:2:3 /N:2 report.txt"
  "/VHeader:@VPage@/@VTotal@@_@@PPage@_of_@PTotal@ /Booklet report.txt"
  "/VHeader:@VPage@@_@@FName@ /COlumns:12 /N:8 report.txt notes.txt"
  "/N:16 /BORder:NONE /VHGray:80:20 /ACross report.txt"
)
for f in groff.ps enscript.ps pdftops.ps; do
  [ -f "$f" ] && cases+=("/N:4 $f" "/Booklet $f" "/N:2 /Feed:2PASS $f")
done

differ=0
for c in "${cases[@]}"; do
  read -r -a args <<<"$c"
  "$old" /O:old.out "${args[@]}" >/dev/null 2>&1 || true
  "$new" /O:new.out "${args[@]}" >/dev/null 2>&1 || true
  if cmp -s old.out new.out; then
    echo "same:   $c"
  else
    echo "DIFFER: $c"; differ=1
  fi
  rm -f old.out new.out
done
exit "$differ"
