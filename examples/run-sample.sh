#!/usr/bin/env bash
# Runs mailvane once on a copy of the sample post office and shows what
# the run wrote. Usage: examples/run-sample.sh [path/to/mailvane]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$(cd "$(dirname "${1:-$here/../build/mailvane}")" && pwd)/$(basename "${1:-mailvane}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mailvane-sample.XXXXXX")
cp -R "$here/postoffice/." "$scratch/"
cp "$here/../resources/"*.LRI "$scratch/"
echo "Sample post office copied to $scratch"
(cd "$scratch" && "$binary")
for file in Mailvane.log Mailvane.imp Mailvane.IMP Mailvane.adm; do
  echo
  if [ ! -e "$scratch/$file" ]; then
    echo "==== $file: not written"
  elif [ ! -s "$scratch/$file" ]; then
    echo "==== $file: empty"
  else
    echo "==== $file"
    tr -d '\r' < "$scratch/$file"
  fi
done
