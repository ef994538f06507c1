#!/usr/bin/env bash
# The tests that need a real display and a window manager: run under an X
# server (test.sh runs it under xvfb-run) with QT_QPA_PLATFORM=xcb.
#
# Without a window manager a minimise may send no hide event at all, so the
# script starts openbox first. Then:
# - the RealWindow tests of the window layer;
# - each program, started from a run folder laid out afresh from the
#   sample data: its main window keeps its size when the window manager
#   resizes it (Daybook's, of dialog border, is offered neither maximise
#   nor resize); it is minimised through the window manager and restored,
#   and the program must be running after each; closing the main window
#   then ends it.
#
# Usage: tests/real-windows.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build}" && pwd)

# How long a window may take to appear or change state, and a program to
# end, in tenths of a second (a guard against a hung display, not a
# measure of speed: a sanitizer build starts slowly).
limit=600

scratch=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

openbox --sm-disable > "$scratch/openbox.log" 2>&1 &
started+=($!)
# The window manager is up once it owns the screen's supporting-window hint.
for ((tick = 0; tick < limit; ++tick)); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

passed=0
failed=0
result() {  # name, status
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
    echo "[  PASSED  ] $1"
  else
    failed=$((failed + 1))
    echo "[  FAILED  ] $1"
  fi
}

# Waits until the command succeeds; fails after the limit.
wait_until() {
  for ((tick = 0; tick < limit; ++tick)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The window's ICCCM state as the window manager set it: Normal or Iconic.
window_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
state_is() { [ "$(window_state "$1")" = "$2" ]; }
running() { kill -0 "$1" 2>/dev/null && [ "$(ps -o stat= -p "$1" | cut -c1)" != Z ]; }
ended() { ! running "$1"; }
# The window's width and height, as "W H".
window_size() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}'; }
# The id of the visible window of the process with this exact title.
main_window() { xdotool search --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null | head -n 1; }

echo "== The window layer's real windows =="
status=0
(cd tests/platform/ui && "$build/tests/platform/ui/test_platform_ui" --gtest_brief=1 --gtest_filter='RealWindow.*') ||
  status=$?
result "RealWindow.*" "$status"

echo "== Each program's main window minimised and restored through the window manager =="
# A run folder of the pristine sample data, as lay-out-run-folder.sh makes it.
mkdir -p "$scratch/tree/build" "$scratch/tree/scripts"
ln -s "$build/sample-data" "$scratch/tree/build/sample-data"
cp scripts/lay-out-run-folder.sh "$scratch/tree/scripts/"
bash "$scratch/tree/scripts/lay-out-run-folder.sh"
app="$scratch/tree/build/app"
cp "$build/app/daybook" "$app/daybook"
cp "$build/app/Quran/versebook" "$app/Quran/versebook"

# program path, main window's title
for program in "daybook Velmora" "Quran/versebook Lumeria"; do
  read -r path title <<< "$program"
  name=$(basename "$path")
  XDG_CONFIG_HOME="$scratch/config" "$app/$path" > "$scratch/$name.out" 2>&1 &
  pid=$!
  started+=("$pid")
  window=""
  find_window() { window=$(main_window "$pid" "$title"); [ -n "$window" ]; }
  status=0
  wait_until find_window || status=1
  result "$name: its main window comes up" "$status"
  [ "$status" -eq 0 ] || { kill "$pid" 2>/dev/null || true; continue; }
  wait_until state_is "$window" Normal || true

  # The main window keeps its size: a resize asked of it changes nothing,
  # and Daybook's dialog border offers neither maximise nor resize.
  status=0
  size=$(window_size "$window")
  if [ "$name" = daybook ]; then
    ! xprop -id "$window" _NET_WM_ALLOWED_ACTIONS | grep -q 'MAXIMIZE\|_RESIZE' || status=1
  fi
  xdotool windowsize "$window" 500 400 || status=1
  sleep 1
  [ "$(window_size "$window")" = "$size" ] || status=1
  result "$name: the window manager can neither maximise nor resize its main window ($size)" "$status"

  for round in 1 2; do
    status=0
    xdotool windowminimize "$window" || status=1
    wait_until state_is "$window" Iconic || status=1
    # The hide event has reached the program; it must still be there.
    sleep 1
    running "$pid" || status=1
    result "$name: minimised ($round) it goes on running" "$status"
    running "$pid" || continue 2

    status=0
    xdotool windowactivate "$window" 2>/dev/null || xdotool windowmap "$window" || true
    wait_until state_is "$window" Normal || status=1
    sleep 1
    running "$pid" || status=1
    result "$name: restored ($round) it goes on running" "$status"
    running "$pid" || continue 2
  done

  # Closing the main window through the window manager ends the program.
  status=0
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 || status=1
  wait_until ended "$pid" || status=1
  result "$name: closing its main window ends it" "$status"
  if running "$pid"; then
    kill "$pid" 2>/dev/null || true
    echo "--- $name's output:"
    cat "$scratch/$name.out"
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
