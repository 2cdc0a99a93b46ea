#!/usr/bin/env bash
# Folders of src/ depend one way: each includes only folders below it in
# this order. A lower folder reaches a higher one only through an interface
# that the higher one installs (the job's events in the run context).
# device: the output formats composition draws on; pdfinput: PDF pages read
# for placing; highlight: the languages and lexer of source listings.
# host: the host's implementation of the platform's interfaces, which only
# the programs' entry points (main.cpp, backend.cpp) reach; it includes
# platform/ and itself alone.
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
while IFS= read -r hit; do
  target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"${hit#*:}")
  if [ "$target" != platform ] && [ "$target" != host ]; then
    echo "${hit%%:*} reaches up to $target/: ${hit#*:}"
    status=1
  fi
done < <(grep -H '#include "[a-z]*/' host/*.h host/*.cpp 2>/dev/null || true)
# The host's files live in host/, by their name.
while IFS= read -r stray; do
  echo "$stray belongs in host/"
  status=1
done < <(ls -d */Host* 2>/dev/null | grep -v '^host/' || true)
[ "$status" -eq 0 ] && echo "layers: every include points down"

# Every system call of the host layer goes through the table of
# host/HostSystemCalls.h, where a test can fail it. Direct calls stay
# only in the table's own implementation (the child's side between fork
# and exec, the keeper of a private folder) and in what signal handlers do
# (HostSignals.cpp). Outside the host layer nothing may call the system: no
# folder but host/ includes the system's call headers.
calls='open|openat|close|read|write|pread|pwrite|lseek|fstat|stat|lstat|fstatvfs|statvfs'
calls+='|access|readlink|realpath|getcwd|rename|unlink|unlinkat|linkat|mkdir|rmdir|mkostemp'
calls+='|mkstemp|mkdtemp|chmod|fchmod|chown|fchown|utimensat|futimens|truncate|ftruncate'
calls+='|fallocate|sync_file_range|fsync|fdatasync|flock|fcntl|ioctl|isatty|dup|dup2|dup3'
calls+='|pipe|pipe2|poll|opendir|fdopendir|readdir|closedir|kill|waitpid|fork|execve|posix_spawn'
direct=0
for file in host/*.h host/*.cpp platform/*.h platform/*.cpp; do
  case "$file" in host/HostSystemCalls.cpp|host/HostSignals.cpp) continue ;; esac
  # Comments and string literals are no calls.
  while IFS= read -r hit; do
    echo "$file calls the system directly (not through Sys()): $hit"
    direct=1
  done < <(sed -E -e 's@//.*$@@' -e 's/"([^"\\]|\\.)*"/""/g' "$file" |
           grep -nE "(^|[^.>:_[:alnum:]])(::)?($calls)[[:space:]]*\(" || true)
done
while IFS= read -r hit; do
  echo "only the host layer calls the system: $hit"
  direct=1
done < <(grep -HnE '#include <(unistd|fcntl|dirent|poll|spawn)\.h>|#include <sys/' \
           $(ls -d */ | grep -v '^host/') -r 2>/dev/null || true)
[ "$direct" -eq 0 ] && echo "system calls: every one through the table"

# A switch's values are read by their names (the accessors made from
# runtime/Switches.inc); only the table itself and the command-line reader,
# which sets whichever switch the user typed, address them by number.
raw=0
while IFS= read -r hit; do
  echo "a switch's value read by number, not by its name: $hit"
  raw=1
done < <(grep -rnE '(^|[^A-Za-z_])(Set)?Value[12]\(' --include='*.cpp' --include='*.h' . |
           grep -vE '^\./(runtime/SwitchTable\.(h|cpp)|settings/CommandLineReader\.cpp):' || true)
[ "$raw" -eq 0 ] && echo "settings: every value read by its name"
[ "$raw" -eq 0 ] || status=1
[ "$direct" -eq 0 ] || status=1
exit "$status"
