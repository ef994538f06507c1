#!/usr/bin/env bash
# Copies the pictures the GUI tests left in build/screenshots/ into
# docs/screenshots/ for the README. Run by hand after the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

source=build/screenshots
target=docs/screenshots
if ! ls "$source"/*.png > /dev/null 2>&1; then
  echo "No pictures in $source: run the tests first (./test.sh)." >&2
  exit 1
fi
mkdir -p "$target"
cp "$source"/*.png "$target"/
echo "Copied $(ls "$source"/*.png | wc -l) pictures to $target."
