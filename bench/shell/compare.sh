#!/usr/bin/env bash
# The SQL shell against the sqlite3 shell: the same scripts run as a shell
# user runs them, each a whole process timed from start to exit, on a
# database of ROWS rows made beforehand (not timed) and copied fresh for
# every run. zixsql opens its file multi-user, as it always does; sqlite3
# keeps its defaults (rollback journal, full sync). The scripts differ only
# in the word that opens a transaction (START TRANSACTION / BEGIN
# TRANSACTION). Each case runs REPETITIONS times, the side that goes first
# alternating; the table gives each side's minimum and median in
# milliseconds and the ratio zixsql / sqlite3 of both. Both sides must
# print the same rows, or the run fails. Nothing here fails on a time.
# Above the table, both files' sizes once the rows are in.
#
#   bench/shell/compare.sh [rows, default 100000] [repetitions, default 5]
#   bench/shell/compare.sh --memory [rows, default 1000000]
#   bench/shell/compare.sh --start [rows, default 10000] [runs, default 31]
#
# --memory runs only the insert script of ROWS rows in one transaction
# through zixsql and prints its peak resident memory.
#
# --start runs a one-row query (SELECT a FROM t WHERE id = 5) RUNS times on
# each side, the sides alternating, and prints the median CPU time of the
# whole process (perf stat's task-clock: what a short process costs to
# load, start, open its file and exit, which a millisecond clock cannot
# tell apart) and their ratio, then each side's instructions (callgrind)
# where valgrind is installed.
#
# ZIXSQL names a zixsql to use instead of building one in build-bench (or
# the folder ZIX_BENCH_BUILD names); BENCH_CPU pins both sides to one core
# (taskset), which steadies the times on a shared machine. CASES names the
# cases to run (default: all of them, in the table's order).
set -euo pipefail
cd "$(dirname "$0")/../.."

memory=0
start=0
if [ "${1:-}" = --memory ]; then
  memory=1
  shift
  rows=${1:-1000000}
  repetitions=1
elif [ "${1:-}" = --start ]; then
  start=1
  shift
  rows=${1:-10000}
  repetitions=${2:-31}
  if ! command -v perf > /dev/null; then
    echo "perf is missing: apt-get install linux-perf" >&2
    exit 1
  fi
else
  rows=${1:-100000}
  repetitions=${2:-5}
fi
# The join's small table has this many rows, and the big table's join
# column takes each of its keys in turn.
groups=1000
lookups=1000

# The peer shell is needed only here, so it is installed here (when
# missing and run as root), not with the build's packages.
if ! command -v sqlite3 > /dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends sqlite3 > /dev/null
  else
    echo "the sqlite3 shell is missing: apt-get install sqlite3" >&2
    exit 1
  fi
fi

if [ -z "${ZIXSQL:-}" ]; then
  build=${ZIX_BENCH_BUILD:-build-bench}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DZIX_BENCH=ON > /dev/null
  cmake --build "$build" -j "$(nproc)" --target zixsql > /dev/null
  ZIXSQL=$build/tools/zixsql/zixsql
fi
pin=()
if [ -n "${BENCH_CPU:-}" ]; then pin=(taskset -c "$BENCH_CPU"); fi
# What the shells run under: nothing but the pinning, or a counter.
wrap=()

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The table: an integer key, three integers and a 12-letter text, with an
# index on a; b takes the small table's keys in turn, c is spread over
# 0 .. rows-1 so that "c < rows/2" keeps about half.
schema() {
  cat << 'EOF'
CREATE TABLE t (id INTEGER NOT NULL, a INTEGER, b INTEGER, c INTEGER, s VARCHAR(12), PRIMARY KEY (id));
CREATE INDEX ta ON t (a);
CREATE TABLE g (k INTEGER NOT NULL, name VARCHAR(20), PRIMARY KEY (k));
EOF
}

# insert_rows OPENER COUNT: the big table's rows in one transaction.
insert_rows() {
  awk -v opener="$1" -v rows="$2" -v groups="$groups" 'BEGIN {
    letters = "abcdefghij"
    print opener ";"
    for (i = 1; i <= rows; i++) {
      text = ""
      for (n = i; length(text) < 12; n = int(n / 10)) text = text substr(letters, n % 10 + 1, 1)
      printf "INSERT INTO t (id, a, b, c, s) VALUES (%d, %d, %d, %d, '\''%s'\'');\n",
        i, (i * 7) % rows, i % groups, (i * 7919) % rows, text
    }
    print "COMMIT;"
  }'
}

insert_groups() {
  awk -v opener="$1" -v groups="$groups" 'BEGIN {
    print opener ";"
    for (k = 0; k < groups; k++) printf "INSERT INTO g (k, name) VALUES (%d, '\''group %d'\'');\n", k, k
    print "COMMIT;"
  }'
}

point_lookups() {
  awk -v rows="$rows" -v lookups="$lookups" 'BEGIN {
    for (i = 1; i <= lookups; i++) printf "SELECT a, b, s FROM t WHERE id = %d;\n", (i * 97) % rows + 1
  }'
}

make_scripts() {
  local side=$1 opener=$2
  schema > "$work/$side-schema.sql"
  insert_groups "$opener" >> "$work/$side-schema.sql"
  insert_rows "$opener" "$rows" > "$work/$side-insert.sql"
  point_lookups > "$work/$side-lookup.sql"
  local half=$((rows / 2))
  echo "SELECT COUNT(*) FROM t WHERE c < $half;" > "$work/$side-count.sql"
  echo "UPDATE t SET c = c + 1;" > "$work/$side-update.sql"
  echo "SELECT b, COUNT(*), SUM(c) FROM t GROUP BY b;" > "$work/$side-group.sql"
  echo "SELECT t.id, g.name FROM t INNER JOIN g ON t.b = g.k;" > "$work/$side-join.sql"
  echo "DELETE FROM t WHERE c < $half;" > "$work/$side-delete.sql"
}
make_scripts zix "START TRANSACTION"
make_scripts sqlite "BEGIN TRANSACTION"

# run SIDE DATABASE SCRIPT OUTPUT: the shell on a database, whole process.
run() {
  case "$1" in
    zix) "${pin[@]}" "${wrap[@]}" "$ZIXSQL" "$2" -f "$3" > "$4" ;;
    sqlite) "${pin[@]}" "${wrap[@]}" sqlite3 -batch -bail -separator $'\t' "$2" < "$3" > "$4" ;;
  esac
}

database() { if [ "$1" = zix ]; then echo "$work/$1.zix"; else echo "$work/$1.db"; fi; }

# The loaded databases every case but the insert starts from.
for side in zix sqlite; do
  db=$(database $side)
  run $side "$db" "$work/$side-schema.sql" /dev/null
  run $side "$db" "$work/$side-insert.sql" /dev/null
  cp "$db" "$work/$side-loaded"
  rm -f "$db"
  run $side "$db" "$work/$side-schema.sql" /dev/null
  cp "$db" "$work/$side-empty"
done

if [ "$memory" = 1 ]; then
  db=$(database zix)
  cp "$work/zix-empty" "$db"
  /usr/bin/time -f '%M' -o "$work/peak" "${pin[@]}" "$ZIXSQL" "$db" -f "$work/zix-insert.sql" > /dev/null
  echo "zixsql, $rows rows inserted in one transaction: peak resident $(($(cat "$work/peak") / 1024)) MB"
  exit 0
fi

if [ "$start" = 1 ]; then
  echo "SELECT a FROM t WHERE id = 5;" > "$work/start.sql"
  # A query writes nothing, so every run can use the same copy.
  for side in zix sqlite; do cp "$work/$side-loaded" "$(database $side)"; done
  wrap=(perf stat -x, -o "$work/perf" -e task-clock --)
  declare -A cpu=([zix]="" [sqlite]="")
  for ((r = 0; r < repetitions; r++)); do
    order="zix sqlite"
    if ((r % 2 == 1)); then order="sqlite zix"; fi
    for side in $order; do
      run $side "$(database $side)" "$work/start.sql" "$work/$side-start.out"
      cpu[$side]+=" $(awk -F, '/task-clock/ {print $1}' "$work/perf")"
    done
  done
  cmp -s "$work/zix-start.out" "$work/sqlite-start.out" || { echo "the two shells printed different rows" >&2; exit 1; }
  median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
  zix_ms=$(echo "${cpu[zix]}" | median)
  sqlite_ms=$(echo "${cpu[sqlite]}" | median)
  echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD), $rows rows, $repetitions runs," \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
  awk -v z="$zix_ms" -v s="$sqlite_ms" 'BEGIN {
    printf "one-row query, whole process, median CPU: zixsql %.2f ms, sqlite3 %.2f ms, ratio %.2f\n", z, s, z / s
  }'
  if command -v valgrind > /dev/null; then
    for side in zix sqlite; do
      wrap=(valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$work/callgrind")
      run $side "$(database $side)" "$work/start.sql" /dev/null
      echo "$([ $side = zix ] && echo zixsql || echo sqlite3) instructions: $(awk '/Collected :/ {print $NF}' "$work/callgrind")"
    done
  fi
  exit 0
fi

now_us() { echo "${EPOCHREALTIME/./}"; }

# timed SIDE CASE: one run from a fresh copy; prints milliseconds.
timed() {
  local side=$1 name=$2 db start end
  db=$(database "$side")
  if [ "$name" = insert ]; then cp "$work/$side-empty" "$db"; else cp "$work/$side-loaded" "$db"; fi
  rm -f "$db-journal"
  sync "$db" 2> /dev/null || true
  start=$(now_us)
  run "$side" "$db" "$work/$side-$name.sql" "$work/$side-$name.out"
  end=$(now_us)
  echo $(((end - start) / 1000))
}

# min and median of a list of numbers.
min_median() { tr ' ' '\n' | sort -n | awk '{v[NR] = $1} END {print v[1], v[int((NR + 1) / 2)]}'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (b > 0 ? a / b : 0)}'; }

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD), $rows rows, $repetitions repetitions," \
  "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v zix="$(stat -c %s "$work/zix-loaded")" -v sqlite="$(stat -c %s "$work/sqlite-loaded")" 'BEGIN {
  printf "file size after the insert: zixsql %.2f MB, sqlite3 %.2f MB, ratio %.2f\n", zix / 1e6, sqlite / 1e6, zix / sqlite
}'
echo "| case | zixsql ms min / median | sqlite3 ms min / median | ratio min / median |"
echo "|---|---|---|---|"
for name in ${CASES:-insert lookup count update group join delete}; do
  zix_times=() sqlite_times=()
  for ((r = 0; r < repetitions; r++)); do
    if ((r % 2 == 0)); then
      zix_times+=("$(timed zix $name)")
      sqlite_times+=("$(timed sqlite $name)")
    else
      sqlite_times+=("$(timed sqlite $name)")
      zix_times+=("$(timed zix $name)")
    fi
  done
  if ! cmp -s "$work/zix-$name.out" "$work/sqlite-$name.out"; then
    # Rows may come in another order where the statement sets none.
    if ! cmp -s <(sort "$work/zix-$name.out") <(sort "$work/sqlite-$name.out"); then
      echo "the two shells printed different rows for $name:" >&2
      diff <(sort "$work/zix-$name.out") <(sort "$work/sqlite-$name.out") | head -5 >&2
      exit 1
    fi
  fi
  read -r zix_min zix_median < <(echo "${zix_times[*]}" | min_median)
  read -r sqlite_min sqlite_median < <(echo "${sqlite_times[*]}" | min_median)
  echo "| $name | $zix_min / $zix_median | $sqlite_min / $sqlite_median |" \
    "$(ratio "$zix_min" "$sqlite_min") / $(ratio "$zix_median" "$sqlite_median") |"
done
