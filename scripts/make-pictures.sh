#!/usr/bin/env bash
# Renders the README's pictures from velm's own output with Ghostscript.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/velm ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null; cmake --build build -j"$(nproc)" --target velm >/dev/null; }
mkdir -p docs/images out
export SOURCE_DATE_EPOCH=1767225600   # fixed date in the headers: 2026-01-01
export PAPERSIZE=letter               # the same sheets whatever paper this machine has
./build/velm /N:4 /O:out/text-4up.ps samples/sample.txt >/dev/null 2>&1
./build/velm /Booklet:DROPSHADOW /O:out/booklet.ps samples/brochure.ps >/dev/null 2>&1
./build/velm /N:4 /BORder:BOX /VHGray:90:0 /O:out/ps-4up.ps samples/brochure.ps >/dev/null 2>&1
render() {  # ps file, png, first page
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r60 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
     -dFirstPage="$3" -dLastPage="$3" -sOutputFile="$2" "$1"
}
render out/text-4up.ps docs/images/text-4up.png 1
render out/booklet.ps docs/images/booklet.png 1
render out/ps-4up.ps docs/images/postscript-4up.png 1
echo "pictures written to docs/images/"
