#!/usr/bin/env bash
# Folders of src/ depend one way: each includes only folders below it in
# this order. A lower folder reaches a higher one only through an interface
# that the higher one installs (the job's events in the run context).
# device: the output formats composition draws on; pdfinput: PDF pages read
# for placing; highlight: the languages and lexer of source listings.
set -euo pipefail
order=(platform runtime settings device compose psinput pdfinput highlight text job)
cd "$(dirname "$0")/../src"
rank() { local i; for i in "${!order[@]}"; do [ "${order[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }
status=0
for dir in "${order[@]}"; do
  mine=$(rank "$dir")
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$hit")
    [ "$target" = "$dir" ] && continue
    theirs=$(rank "$target")
    if [ "$theirs" -lt 0 ] || [ "$theirs" -ge "$mine" ]; then
      echo "$file reaches up to $target/: ${hit#*:}"
      status=1
    fi
  done < <(grep -H '#include "[a-z]*/' "$dir"/*.h "$dir"/*.cpp 2>/dev/null || true)
done
[ "$status" -eq 0 ] && echo "layers: every include points down"
exit "$status"
