#!/usr/bin/env bash
# Lays out the run folder build/app from the sample data.
#
# The build makes the pristine sample databases, pictures and files in
# build/sample-data, again whenever data/ or the builder changes. The run
# folder then gets the shipped pictures and files on every run (deleting
# nothing, so a user's photos stay), but a database only where none exists:
# the databases hold the user's own data.
set -euo pipefail
cd "$(dirname "$0")/.."

sample=build/sample-data
app=build/app

if [ ! -f "$sample/.built" ]; then
  echo "build/sample-data is missing: fetch the data packages with scripts/fetch-data.sh" \
       "and build again." >&2
  exit 1
fi

mkdir -p "$app/Database" "$app/Quran/Database" "$app/Quran/Pic" "$app/Pic" "$app/Files"
cp -R "$sample/Pic/." "$app/Pic/"
cp -R "$sample/Files/." "$app/Files/"
cp -R "$sample/Quran/Pic/." "$app/Quran/Pic/"
cp "$sample/Quran/Sejde.jpg" "$app/Quran/Sejde.jpg"
for database in Database/DaybookDB.ZIX Quran/Database/QuranDB.ZIX; do
  if [ ! -e "$app/$database" ]; then
    cp "$sample/$database" "$app/$database.new"
    mv "$app/$database.new" "$app/$database"
  fi
done
