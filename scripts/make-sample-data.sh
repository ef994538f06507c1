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

# The sample call sounds Files/Azan/01.mp3 to 07.mp3 that the settings list
# and the call to prayer falls back to: seven short chimes, each of three
# rising notes from its own base tone, synthesised with sox and encoded as
# MP3 with lame. They are samples, to be replaced by real recordings.
make_call_sounds() {
  local folder=$1
  if ! command -v sox > /dev/null || ! command -v lame > /dev/null; then
    echo "sample call sounds NOT made: sox and lame are missing (scripts/install-deps.sh installs them)." >&2
    return 0
  fi
  mkdir -p "$folder"
  local wave
  wave=$(mktemp --suffix=.wav)
  # Base tones in hertz of 01 to 07; each chime plays base, a major third
  # and a fifth above it.
  local bases=(392 440 494 523 587 659 698) number=0 base
  for base in "${bases[@]}"; do
    number=$((number + 1))
    sox -q -n -r 22050 -c 1 -b 16 "$wave" \
      synth 0.6 sine "$base" fade q 0.02 0.6 0.1 : \
      synth 0.6 sine "$((base * 5 / 4))" fade q 0.02 0.6 0.1 : \
      synth 1.6 sine "$((base * 3 / 2))" fade q 0.02 1.6 0.8 vol 0.6
    lame --quiet -b 64 "$wave" "$folder/0$number.mp3"
  done
  rm -f "$wave"
}

rm -rf "$out.new"
ZIX_DATA_CACHE="$cache" "$builder" --out "$out.new"
make_call_sounds "$out.new/Files/Azan"
rm -rf "$out"
mv "$out.new" "$out"
touch "$out/.built"
