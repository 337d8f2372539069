#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while on a copy
# of its seed corpus. Usage: scripts/fuzz.sh [seconds per target] [target...]
# A crash (also a sanitizer report, an input running longer than
# FUZZ_TIMEOUT seconds, or memory beyond FUZZ_RSS_MB) leaves its input in
# build-fuzz/crashes/<target>/ and fails the run; copy it into
# fuzz/corpus/<target>/ so the normal test build replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-5}
shift || true
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DKX_FUZZ=ON -DKX_TESTS=OFF -DKX_WERROR=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do [ -e "$f" ] && targets+=("$(basename "$f" .cpp)"); done
fi
[ ${#targets[@]} -eq 0 ] && { echo "no fuzz targets"; exit 0; }
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}" --target "${targets[@]}"
# Undefined behaviour is a finding, not a warning: stop at the first report.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
status=0
for t in "${targets[@]}"; do
  work=$(mktemp -d)
  mkdir -p "$work/corpus" "$build/crashes/$t"
  [ -d "fuzz/corpus/$t" ] && cp -r "fuzz/corpus/$t/." "$work/corpus/"
  if "$build/fuzz/$t" -max_total_time="$secs" -max_len=65536 -print_final_stats=1 \
       -timeout="${FUZZ_TIMEOUT:-25}" -rss_limit_mb="${FUZZ_RSS_MB:-2048}" \
       -artifact_prefix="$build/crashes/$t/" "$work/corpus" >"$work/log" 2>&1; then
    execs=$(grep -m1 'stat::number_of_executed_units' "$work/log" | awk '{print $2}')
    echo "fuzz $t: ${secs}s, ${execs:-?} executions, no crash"
  else
    echo "fuzz $t: FAILED (inputs in $build/crashes/$t)"; tail -30 "$work/log"; status=1
  fi
  rm -rf "$work"
done
exit $status
