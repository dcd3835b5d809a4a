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
# The sample's postings and archives are dated for this day; set
# MAILVANE_NOW yourself to run it at another moment.
export MAILVANE_NOW="${MAILVANE_NOW:-12-22-2026 08:00:00}"
status=0
(cd "$scratch" && "$binary") || status=$?
# The program's file names are case-insensitive: Mailvane.imp and
# Mailvane.IMP are one file.
for name in Mailvane.log Mailvane.imp Mailvane.adm; do
  echo
  file=$(find "$scratch" -maxdepth 1 -iname "$name" | head -n 1)
  if [ -z "$file" ]; then
    echo "==== $name: not written"
  elif [ ! -s "$file" ]; then
    echo "==== $(basename "$file"): empty"
  else
    echo "==== $(basename "$file")"
    tr -d '\r' < "$file"
  fi
done
if [ "$status" -ne 0 ]; then
  # A scheduler stops here: Mailvane.exp stays for the next run.
  echo
  echo "mailvane failed with exit status $status (the fatal report is above and in the log)" >&2
  exit "$status"
fi
