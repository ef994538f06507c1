#!/usr/bin/env bash
# Copies the programs' pictures the GUI tests left in build/screenshots/
# into docs/screenshots/ for the README (the platform tests' own pictures
# stay behind). Run by hand after the tests. The README's pictures come from
# real windows: run the screenshot tests on an X display (Xvfb with a window
# manager), for example from tests/daybook and tests/versebook:
#   DISPLAY=:1 QT_QPA_PLATFORM=xcb TZ=Asia/Tehran \
#     ../../build/tests/daybook/test_daybook --gtest_filter='*Screenshot*'
# and the same with test_versebook.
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
