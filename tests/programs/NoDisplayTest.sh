#!/usr/bin/env bash
# Each program started without a display it can open: it must say so in
# one line and end with exit code 1, not abort with Qt's advice to
# reinstall it. Arguments: the programs.
set -uo pipefail
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
failures=0
for program in "$@"; do
  name=$(basename "$program")
  # No DISPLAY at all, and one that names a server that is not there.
  for display in "" ":4171"; do
    if [ -z "$display" ]; then
      (cd "$folder" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program") > "$folder/out" 2> "$folder/err"
    else
      (cd "$folder" && env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" "$program") > "$folder/out" 2> "$folder/err"
    fi
    code=$?
    lines=$(wc -l < "$folder/err")
    if [ "$code" -ne 1 ] || [ "$lines" -ne 1 ] || ! grep -q "^$name: cannot open a display" "$folder/err" ||
       grep -q "Reinstalling" "$folder/err"; then
      echo "FAIL: $name with DISPLAY='$display': exit $code, stderr:" >&2
      cat "$folder/err" >&2
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] && echo "every program says it needs a display"
exit "$failures"
