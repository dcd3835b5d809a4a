#!/usr/bin/env bash
# Checks that the given C++ files are formatted as .clang-format says, and
# lists each one that is not with the change clang-format would make.
# Without arguments, checks every tracked .cc and .h file.
#
#   .ci/format-check.sh [FILE...]
#
# CLANG_FORMAT picks the program (default clang-format-16: other versions
# format some constructs differently, so the check pins one).
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format-16}
if ! command -v "$clang_format" >/dev/null; then
  echo "format-check: $clang_format not found (on Debian 12: apt-get install clang-format-16)" >&2
  exit 2
fi
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(git ls-files '*.cc' '*.h')
fi
status=0
for file in "${files[@]}"; do
  if ! diff -u --label "$file" --label "$file (formatted)" \
      "$file" <("$clang_format" --style=file "$file"); then
    status=1
  fi
done
[ "$status" -eq 0 ] || echo "format-check: run $clang_format -i on the files above" >&2
exit "$status"
