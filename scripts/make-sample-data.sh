#!/usr/bin/env bash
# make-sample-data.sh SAMPLEDB OUT
#
# Builds the pristine sample data (both databases, the pictures and the
# shipped files) into OUT with the sampledb program SAMPLEDB; the build
# runs it whenever data/ or the builder changes. The result appears whole
# or not at all: it is built beside OUT and renamed over it, and OUT/.built
# marks it done. The data packages are not fetched here (a build does not
# go to the network): without them this says so and makes nothing, and the
# tests that need the sample data skip.
set -euo pipefail
builder=$1
out=$2
cache="${ZIX_DATA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zix-data}"

if [ ! -f "$cache/node_modules/quran-json/dist/quran.json" ]; then
  echo "sample data NOT built: the data packages are missing from $cache;" \
       "run scripts/fetch-data.sh (./run.sh and ./test.sh do) and build again." >&2
  exit 0
fi

rm -rf "$out.new"
ZIX_DATA_CACHE="$cache" "$builder" --out "$out.new"
rm -rf "$out"
mv "$out.new" "$out"
touch "$out/.built"
