#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source file of
# src/ and tools/; fails on any finding.
#
#   tools/lint.sh [BUILD_DIR]
#
# BUILD_DIR holds the compile commands (default build-clang, configured
# here with clang-16 when it has none). CLANG_TIDY picks the program
# (default run-clang-tidy-16); JOBS the number of parallel checks
# (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-clang}
run_tidy=${CLANG_TIDY:-run-clang-tidy-16}
if ! command -v "$run_tidy" >/dev/null; then
  echo "lint: $run_tidy not found (on Debian 12: apt-get install clang-tidy-16 clang-16)" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" >/dev/null
fi
# Only the findings: not the command lines or the counts of warnings in
# system headers, which the checks do not look at.
"$run_tidy" -p "$build" -j "${JOBS:-2}" -quiet "$PWD/(src|tools)/.*\\.cc\$" 2>&1 |
  { grep -v -E '^([0-9]+ warnings? generated\.|clang-tidy[-0-9]* -p=.*)$' || true; }
