#!/usr/bin/env bash
# The full run of the benchmarks from an optimised build (RelWithDebInfo at
# -O2, in build-bench or the folder ZIX_BENCH_BUILD names): the SQL
# benchmark with its repetitions, Daybook's on the build's sample data,
# then the table and index benchmarks with their defaults. Output goes to
# stdout; nothing here fails on a time, only on sides that disagree.
#
#   bench/run.sh [sql|daybook|all] [repetitions of bench_sql, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."

which=${1:-all}
repetitions=${2:-3}
case "$which" in
  sql|daybook|all) ;;
  *) echo "usage: bench/run.sh [sql|daybook|all] [repetitions]" >&2; exit 2 ;;
esac

build=${ZIX_BENCH_BUILD:-build-bench}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DZIX_BENCH=ON > /dev/null
targets=()
if [ "$which" != daybook ]; then targets+=(bench_sql); fi
# Daybook's benchmark runs on the sample calendar database the build makes.
if [ "$which" != sql ]; then targets+=(bench_daybook sample_data); fi
if [ "$which" = all ]; then
  targets+=(bench_btree bench_memtable bench_disktable bench_dataset)
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export TZ=Asia/Tehran
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD)," \
  "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$which" != daybook ]; then
  echo "== bench_sql (${repetitions} repetitions)"
  "$build"/bench/sql/bench_sql --repeat "$repetitions"
fi
if [ "$which" != sql ]; then
  echo "== bench_daybook"
  "$build"/bench/daybook/bench_daybook "$build/sample-data/"
fi
if [ "$which" = all ]; then
  for bench in btree memtable disktable dataset; do
    echo "== bench_$bench"
    "$build/bench/$bench/bench_$bench"
  done
fi
