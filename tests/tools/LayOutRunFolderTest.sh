#!/usr/bin/env bash
# The sample-data and run-folder scripts on a scratch tree with a stand-in
# builder, run as ./run.sh runs them (the build remakes the sample data
# when data/ changes, then the run folder is laid out): the databases are
# built once and, with the user's changes, kept on the next run; a changed
# shipped picture is refreshed while the user's photo and INI files stay;
# a failing build leaves everything as it was.
# Usage: LayOutRunFolderTest.sh PATH/TO/lay-out-run-folder.sh
set -euo pipefail

script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

expect_content() {  # file, expected text, what
  if [ ! -f "$1" ]; then
    fail "$3: $1 is missing"
  elif [ "$(cat "$1")" != "$2" ]; then
    fail "$3: $1 holds '$(cat "$1")', not '$2'"
  fi
}

builds() { cat "$tree/builds" 2> /dev/null || echo 0; }

# The tree: the scripts under test, data/ with the version the stand-in
# builder writes into everything it makes, a package cache and the
# stand-in builder, which counts its runs.
mkdir -p "$tree/scripts" "$tree/data" "$tree/build/tools/sampledb" "$tree/cache/node_modules/quran-json/dist"
cp "$script" "$tree/scripts/lay-out-run-folder.sh"
cp "$(dirname "$script")/make-sample-data.sh" "$tree/scripts/make-sample-data.sh"
echo "[]" > "$tree/cache/node_modules/quran-json/dist/quran.json"
cat > "$tree/build/tools/sampledb/sampledb" << 'EOF'
#!/usr/bin/env bash
set -euo pipefail
[ "$1" = "--out" ] || exit 2
out=$2
tree="$(cd "$(dirname "$0")/../../.." && pwd)"
echo $(( $(cat "$tree/builds" 2> /dev/null || echo 0) + 1 )) > "$tree/builds"
[ ! -e "$tree/data/fail" ] || { mkdir -p "$out/Database"; echo half > "$out/Database/DaybookDB.ZIX"; exit 1; }
[ "$ZIX_DATA_CACHE" = "$tree/cache" ] || exit 3
version=$(cat "$tree/data/version")
mkdir -p "$out/Database" "$out/Quran/Database" "$out/Quran/Pic" "$out/Pic/bg" "$out/Files/Image/0"
echo "calendar $version" > "$out/Database/DaybookDB.ZIX"
echo "verses $version" > "$out/Quran/Database/QuranDB.ZIX"
echo "mark $version" > "$out/Quran/Sejde.jpg"
echo "window $version" > "$out/Quran/Pic/main.jpg"
echo "background $version" > "$out/Pic/bg/bg1.png"
echo "album $version" > "$out/Files/Image/0/1.png"
EOF
chmod +x "$tree/scripts/"*.sh "$tree/build/tools/sampledb/sampledb"
echo 1 > "$tree/data/version"
# data/ older than anything the script makes, as in a checked-out tree.
touch -d '2000-01-01' "$tree/data" "$tree/data/version"
app="$tree/build/app"

# One ./run.sh: the build's rule for the sample data (made again when
# anything in data/ is newer than the last make), then the layout.
run() {
  (
    cd "$tree"
    local stamp=build/sample-data/.built
    if [ ! -f "$stamp" ] || [ -n "$(find data -newer "$stamp" -print -quit)" ]; then
      ZIX_DATA_CACHE="$tree/cache" scripts/make-sample-data.sh build/tools/sampledb/sampledb build/sample-data || exit 1
    fi
    scripts/lay-out-run-folder.sh
  )
}

# First run: everything is built and laid out.
run || fail "the first run failed"
[ "$(builds)" = 1 ] || fail "the first run built $(builds) times"
expect_content "$app/Database/DaybookDB.ZIX" "calendar 1" "first run"
expect_content "$app/Quran/Database/QuranDB.ZIX" "verses 1" "first run"
expect_content "$app/Quran/Sejde.jpg" "mark 1" "first run"
expect_content "$app/Pic/bg/bg1.png" "background 1" "first run"
expect_content "$app/Files/Image/0/1.png" "album 1" "first run"

# The seven sample call sounds, made by the build with sox and lame: MP3
# files of distinct sounds that decode to a few seconds of audio each.
if command -v sox > /dev/null && command -v lame > /dev/null; then
  sums=""
  for number in 1 2 3 4 5 6 7; do
    sound="$app/Files/Azan/0$number.mp3"
    if [ ! -s "$sound" ]; then
      fail "first run: $sound is missing"
      continue
    fi
    # An MPEG audio frame or an ID3 tag starts the file.
    head=$(head -c 3 "$sound" | od -An -tx1 | tr -d ' \n')
    case "$head" in
      494433* | fff*) ;;
      *) fail "first run: $sound is no MP3 (starts $head)" ;;
    esac
    wave="$tree/decoded.wav"
    if ! lame --quiet --decode "$sound" "$wave"; then
      fail "first run: $sound does not decode"
    elif [ "$(stat -c %s "$wave")" -lt 44100 ]; then
      fail "first run: $sound decodes to less than a second"
    fi
    sums="$sums$(md5sum < "$wave" | cut -d' ' -f1)\n"
  done
  [ "$(printf "$sums" | sort -u | wc -l)" = 7 ] || fail "first run: the seven call sounds are not distinct"
else
  echo "sox or lame missing: the call sounds are not checked" >&2
fi

# The user works: changes both databases, adds a contact photo, settings
# files and a picture of their own.
echo "calendar 1 with a reminder" > "$app/Database/DaybookDB.ZIX"
echo "verses 1 with a translation" > "$app/Quran/Database/QuranDB.ZIX"
mkdir -p "$app/Pic/PhoneBook"
echo "photo" > "$app/Pic/PhoneBook/1.jpg"
echo "[Setting]" > "$app/Daybook.ini"
echo "[View]" > "$app/Quran/Font.ini"
echo "own" > "$app/Pic/bg/mine.png"

user_data_stays() {  # when
  expect_content "$app/Database/DaybookDB.ZIX" "calendar 1 with a reminder" "$1"
  expect_content "$app/Quran/Database/QuranDB.ZIX" "verses 1 with a translation" "$1"
  expect_content "$app/Pic/PhoneBook/1.jpg" "photo" "$1"
  expect_content "$app/Daybook.ini" "[Setting]" "$1"
  expect_content "$app/Quran/Font.ini" "[View]" "$1"
  expect_content "$app/Pic/bg/mine.png" "own" "$1"
}

# Second run, data/ unchanged: nothing is built, the user's data stays.
run || fail "the second run failed"
[ "$(builds)" = 1 ] || fail "the second run built again"
user_data_stays "second run"

# A shipped picture the user broke is put back on the next run.
echo "broken" > "$app/Pic/bg/bg1.png"
run || fail "the third run failed"
expect_content "$app/Pic/bg/bg1.png" "background 1" "a broken shipped picture"

# data/ changes: the sample data is built again, the shipped pictures and
# files are refreshed, the user's databases and files stay.
echo 2 > "$tree/data/version"
touch -d '2030-01-01' "$tree/data/version"
run || fail "the run after a change failed"
[ "$(builds)" = 2 ] || fail "a change of data/ built $(builds) times in all, not 2"
expect_content "$app/Pic/bg/bg1.png" "background 2" "changed data"
expect_content "$app/Files/Image/0/1.png" "album 2" "changed data"
expect_content "$app/Quran/Sejde.jpg" "mark 2" "changed data"
expect_content "$tree/build/sample-data/Database/DaybookDB.ZIX" "calendar 2" "changed data"
user_data_stays "changed data"

# A database the user removed is laid out again from the sample data.
rm "$app/Quran/Database/QuranDB.ZIX"
run || fail "the run after a removal failed"
expect_content "$app/Quran/Database/QuranDB.ZIX" "verses 2" "a removed database"
expect_content "$app/Database/DaybookDB.ZIX" "calendar 1 with a reminder" "a removed database"

# A failing build changes neither the sample data nor the run folder.
touch "$tree/data/fail"
touch -d '2031-01-01' "$tree/data/fail"
if run 2> /dev/null; then fail "a failing build was reported as done"; fi
expect_content "$tree/build/sample-data/Database/DaybookDB.ZIX" "calendar 2" "a failing build"
expect_content "$app/Pic/bg/bg1.png" "background 2" "a failing build"
expect_content "$app/Database/DaybookDB.ZIX" "calendar 1 with a reminder" "a failing build"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "run folder: all checks passed"
