#!/bin/sh
# backup.sh: copy a folder into a dated archive
set -eu
target=${1:-$HOME}
stamp=$(date +%Y%m%d)
if [ ! -d "$target" ]; then
	echo "no folder: $target # not a comment" >&2
	exit 1
fi
cat <<EOF
Backing up $target # inside the here-document
EOF
tar czf "backup-$stamp.tar.gz" "$target"  # the archive
echo "done with $# arguments"
