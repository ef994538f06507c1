#!/usr/bin/env bash
# Copies the programs' pictures the GUI tests left in build/screenshots/
# into docs/screenshots/ for the README (the platform tests' own pictures
# stay behind). Run by hand after the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

source=build/screenshots
target=docs/screenshots
if ! ls "$source"/daybook*.png "$source"/versebook*.png > /dev/null 2>&1; then
  echo "No pictures in $source: run the tests first (./test.sh)." >&2
  exit 1
fi
mkdir -p "$target"
cp "$source"/daybook*.png "$source"/versebook*.png "$target"/
echo "Copied $(ls "$source"/daybook*.png "$source"/versebook*.png | wc -l) pictures to $target."
