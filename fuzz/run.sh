#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs every one of them for the
# given number of seconds, all at once, each on its own working copy of its
# seed corpus. Prints, per target, the executions and what it found.
#
#   fuzz/run.sh SECONDS [TARGET...]
#
# CXX picks the compiler (default: the newest clang++ on PATH; clang 14 or
# newer). FUZZ_WERROR=1 makes compiler warnings errors, as CI builds them.
# With FUZZ_KEEP_GOING=1 each target runs in libFuzzer's fork mode and goes
# on after a finding, so that it uses its whole time and collects them all
# (FUZZ_FORKS=N: N worker processes per target).
# Findings land in build-fuzz/findings/TARGET/ (crash-*, timeout-*, oom-*,
# leak-*); the grown corpora in build-fuzz/corpus/TARGET/; each target's
# output in build-fuzz/logs/TARGET.log, whose end is shown on standard
# error for a target that stopped on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(export_run_fuzzer ini_fuzzer item_fuzzer language_fuzzer command_line_fuzzer)

if [ -z "${CXX:-}" ]; then
  for candidate in clang++-19 clang++-18 clang++-17 clang++-16 clang++; do
    if command -v "$candidate" >/dev/null; then CXX=$candidate; break; fi
  done
fi
# The targets need clang's libFuzzer and C++20 as clang 14 has it: say what
# to install rather than fail in the middle of the build.
minimum=14
needs="The fuzz targets need clang++ $minimum or newer with libFuzzer"
needs+=" (on Debian 12: apt-get install clang-16; then CXX=clang++-16)."
if [ -z "${CXX:-}" ] || ! command -v "$CXX" >/dev/null; then
  echo "fuzz/run.sh: no clang++ found. $needs" >&2
  exit 2
fi
version=$("$CXX" --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
if [ -z "$version" ] || [ "$version" -lt "$minimum" ]; then
  echo "fuzz/run.sh: $CXX is $("$CXX" --version | head -n 1). $needs" >&2
  exit 2
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, long) { return 0; }' |
    "$CXX" -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  echo "fuzz/run.sh: $CXX cannot link libFuzzer. $needs" >&2
  exit 2
fi
CC=${CC:-${CXX/clang++/clang}}
build=build-fuzz
werror=OFF
[ "${FUZZ_WERROR:-0}" = 1 ] && werror=ON
CC=$CC CXX=$CXX cmake -S . -B "$build" -DMAILVANE_BUILD_FUZZ=ON -DMAILVANE_BUILD_TESTS=OFF \
  -DMAILVANE_WERROR="$werror" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

# Sanitizer reports with function names and lines.
for symbolizer in "/usr/lib/llvm-$version/bin/llvm-symbolizer" "$(command -v llvm-symbolizer || true)"; do
  if [ -x "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH=$symbolizer; break; fi
done
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

mkdir -p "$build/logs"
pids=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  mkdir -p "$corpus" "$findings"
  cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560
           -artifact_prefix="$findings/" -print_final_stats=1)
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  [ "${FUZZ_KEEP_GOING:-0}" = 1 ] &&
    options+=(-fork="${FUZZ_FORKS:-1}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  "$build/fuzz/$target" "${options[@]}" "$corpus" >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
done
status=0
stopped=()
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || { status=1; stopped+=("${targets[$i]}"); }
done
# Scratch directories of workers that crashed or timed out.
find /dev/shm "${TMPDIR:-/tmp}" -maxdepth 1 -name 'mailvane-fuzz-*' -user "$(id -u)" \
  -mmin +1 -exec rm -rf {} + 2>/dev/null || true

printf '%-22s %12s %9s %8s %s\n' target executions seconds corpus findings
for target in "${targets[@]}"; do
  log=$build/logs/$target.log
  # The final statistics, or in fork mode the last status line.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  if [ -z "$runs" ]; then
    runs=$(sed -n 's/^#\([0-9]*\): cov.*/\1/p' "$log" | tail -n 1)
    took=$(sed -n 's/^#[0-9]*: cov.* time: \([0-9]*\)s.*/\1/p' "$log" | tail -n 1)
  fi
  size=$(find "$build/corpus/$target" -type f | wc -l)
  found=$(find "$build/findings/$target" -type f | wc -l)
  printf '%-22s %12s %9s %8s %s\n' "$target" "${runs:-?}" "${took:-?}" "$size" "$found"
done
for target in "${stopped[@]}"; do
  echo "--- the end of $build/logs/$target.log" >&2
  tail -n 40 "$build/logs/$target.log" >&2
done
[ "$status" -eq 0 ] || echo "A target stopped on a finding: see $build/logs/ and $build/findings/."
exit "$status"
