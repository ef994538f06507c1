#!/usr/bin/env bash
# Installs what is missing, builds, makes the sample databases and starts
# Daybook; "./run.sh versebook" starts Versebook.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" > /dev/null
cmake --build build -j "$(nproc)"
./scripts/lay-out-run-folder.sh

program=${1:-daybook}
# Each program runs from its place in the run folder, beside its files.
case "$program" in
  daybook) executable="build/app/daybook" ;;
  versebook) executable="build/app/Quran/versebook" ;;
  *) echo "usage: ./run.sh [daybook|versebook]" >&2; exit 2 ;;
esac

if [ ! -x "$executable" ]; then
  echo "$executable is missing after the build: see the build's messages above." >&2
  exit 1
fi
exec "$executable"
