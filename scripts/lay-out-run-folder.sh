#!/usr/bin/env bash
# Lays out the run folder build/app from the sample data.
#
# The pristine sample databases and pictures are built into
# build/sample-data, again whenever data/ or the builder is newer than the
# last build. The run folder then gets the shipped pictures and files on
# every run (deleting nothing, so a user's photos stay), but a database
# only where none exists: the databases hold the user's own data.
# Expects the sampledb program built in build/.
set -euo pipefail
cd "$(dirname "$0")/.."

builder=build/tools/sampledb/sampledb
sample=build/sample-data
stamp="$sample/.built"
app=build/app

cache="$(./scripts/fetch-data.sh)"
if [ ! -f "$stamp" ] || [ -n "$(find data "$builder" -newer "$stamp" -print -quit)" ]; then
  rm -rf "$sample.new"
  ZIX_DATA_CACHE="$cache" "$builder" --out "$sample.new"
  rm -rf "$sample"
  mv "$sample.new" "$sample"
  touch "$stamp"
fi

mkdir -p "$app/Database" "$app/Quran/Database" "$app/Quran/Pic" "$app/Pic" "$app/Files"
cp -R "$sample/Pic/." "$app/Pic/"
cp -R "$sample/Files/." "$app/Files/"
cp "$sample/Quran/Sejde.jpg" "$app/Quran/Sejde.jpg"
cp -R "$sample/Quran/Pic/." "$app/Quran/Pic/"
for database in Database/DaybookDB.ZIX Quran/Database/QuranDB.ZIX; do
  if [ ! -e "$app/$database" ]; then
    cp "$sample/$database" "$app/$database.new"
    mv "$app/$database.new" "$app/$database"
  fi
done
