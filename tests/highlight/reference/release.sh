#!/bin/sh
# Command substitution nested inside double quotes, over lines.
set -eu

version="$(git describe --tags 2>/dev/null |
  sed -e 's/^v//' -e "s/-/./g")"
notes="$(printf '%s\n' "Release $version" \
  "$(git log --oneline -3 | sed 's/"/'\''/g')")"
echo "notes: $notes"   # it's printed

count=$(( $# + 1 ))
case "$1" in
  -h|--help) echo "usage: $0 [tag]" ;;
  *) tag=${1:-latest} ;;
esac
cat <<EOF2
Version: $version
EOF2
