#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal
# build and one with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

jobs=$(nproc)
# Many tests wait on synced writes and on child processes rather than use a
# core, so twice as many run side by side as there are cores.
test_jobs=$((2 * jobs))
export QT_QPA_PLATFORM=offscreen

build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" > /dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$test_jobs")
}

echo "== Normal build =="
build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1"

echo "== Real windows on a virtual display (xvfb, with the openbox window manager) =="
./scripts/lay-out-run-folder.sh
TZ=Asia/Tehran xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb tests/real-windows.sh build

echo "== Sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer) =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DZIX_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
