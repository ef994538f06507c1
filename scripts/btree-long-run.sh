#!/usr/bin/env bash
# A long randomized run of the B-tree and record-index tests, outside
# ./test.sh: every case of the randomized test with many seeds and longer
# runs, the cases side by side. Each run checks every invariant of the tree
# after every step against a model. A failure names its case and seed;
# one run is repeated with
#   ZIX_BTREE_RANDOM_SEED=<seed> ZIX_BTREE_RANDOM_RUNS=1 ZIX_BTREE_RANDOM_STEPS=<steps> \
#     build/tests/engine/storage/btree/test_engine_storage_btree --gtest_filter='*BTreeRandomTest*/<case>'
#
# Usage: scripts/btree-long-run.sh [runs per case (40)] [steps per run (5000)] [first seed (1000)]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-40}
steps=${2:-5000}
first_seed=${3:-1000}
jobs=$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" > /dev/null
cmake --build build --target test_engine_storage_btree
binary=$PWD/build/tests/engine/storage/btree/test_engine_storage_btree

# "Suite/BTreeRandomTest." then "  Test/Case  # GetParam() = ..." per case.
cases=$("$binary" --gtest_list_tests --gtest_filter='*BTreeRandomTest*' |
  awk '/^[^ ]/ && /\.$/ { suite = $1 } /^  / { print suite $1 }')

echo "$(wc -w <<< "$cases") cases, $runs runs of $steps steps each, seeds from $first_seed"
export TZ=Asia/Tehran ZIX_BTREE_RANDOM_RUNS=$runs ZIX_BTREE_RANDOM_STEPS=$steps ZIX_BTREE_RANDOM_SEED=$first_seed
log_folder=$(mktemp -d)
trap 'rm -rf "$log_folder"' EXIT
failed=0
xargs -P "$jobs" -I{} sh -c 'log="$2/$(echo "$1" | tr / _).log"
  if "$0" --gtest_filter="$1" --gtest_brief=1 > "$log" 2>&1; then echo "passed: $1"; else
    echo "FAILED: $1"; grep -v "^Running" "$log"; exit 1; fi' "$binary" {} "$log_folder" <<< "$cases" || failed=1
exit $failed
