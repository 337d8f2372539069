#!/usr/bin/env bash
# `make bench`: builds the benchmarks in release mode in build-bench and runs
# KORVALEX against two SQLite peers (FTS5 trigram, FTS5 unicode61 with prefix
# indexes) on the real distribution files and on synthetic sets of 100,000,
# 1,000,000 and 5,000,000 description lines (bench/peer_bench.cpp), printing
# them side by side with their ratios and the growth from size to size.
# Extra arguments go to peer_bench (--lines N[,N...], --quick, --keep).
#
# GCC 12 reports false -Wrestrict warnings inside std::string at -O3; they are
# switched off for this build only (every other warning stays an error).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-bench}
jobs=${BENCH_JOBS:-2}
cmake -S . -B "$build" -DKX_BENCH=ON -DKX_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="-Wno-restrict" >/dev/null
cmake --build "$build" -j "$jobs" --target peer_bench >/dev/null
exec "$build/bench/peer_bench" "$@"
