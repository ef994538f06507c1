// What the table benchmarks share: the rows both sides store (an integer
// key, a 40-letter text and a double), the SQLite side with an index on
// the text, a SQLite connection, the folder of the files, a stopwatch and
// the report line.
//
// The SQLite side is given a file name (":memory:" for the in-memory
// peer) and the statements that set it up before the table is made, so
// that each benchmark names the journal and sync rules it compares with.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/ScratchFolder.h"

namespace table_bench {

// The text column's width in characters.
constexpr int32_t TextLength = 40;

struct TRow {
  int32_t ID;
  std::string Text;
  double Value;
};

// count rows with IDs from firstID on, the texts random lower-case
// letters (unique in practice), the values in hundredths.
inline std::vector<TRow> MakeRows(int32_t count, int32_t firstID = 1, uint32_t seed = 20261212) {
  std::mt19937 random(seed);
  std::vector<TRow> rows(static_cast<size_t>(count));
  for (int32_t n = 0; n < count; ++n) {
    TRow& row = rows[size_t(n)];
    row.ID = firstID + n;
    row.Text.resize(TextLength);
    for (char& c : row.Text) c = char('a' + random() % 26);
    row.Value = double(random() % 100000) / 100.0;
  }
  return rows;
}

// lookups texts of the rows, drawn at random.
inline std::vector<const std::string*> LookupTexts(const std::vector<TRow>& rows, int32_t lookups) {
  std::mt19937 random(7);
  std::vector<const std::string*> texts;
  for (int32_t n = 0; n < lookups; ++n) texts.push_back(&rows[random() % rows.size()].Text);
  return texts;
}

inline double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void Report(const char* name, double engine, double sqlite) {
  std::printf("%-36s engine %9.4f s   sqlite %9.4f s   ratio %6.2f\n", name, engine, sqlite, engine / sqlite);
  std::fflush(stdout);
}

// A SQLite connection to a file (":memory:" for the in-memory peer) with
// the statements every side runs through.
class TSQLiteConnection {
 public:
  explicit TSQLiteConnection(const std::string& fileName) {
    if (sqlite3_open(fileName.c_str(), &FDB) != SQLITE_OK) throw std::runtime_error("sqlite open");
  }
  ~TSQLiteConnection() { sqlite3_close(FDB); }
  TSQLiteConnection(const TSQLiteConnection&) = delete;
  TSQLiteConnection& operator=(const TSQLiteConnection&) = delete;

  void Exec(const char* sql) {
    if (sqlite3_exec(FDB, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
  }
  // The caller finalizes the statement.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDB, sql, -1, &statement, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
    return statement;
  }
  sqlite3* DB() const { return FDB; }

 private:
  sqlite3* FDB = nullptr;
};

// The folder a benchmark writes its files in: argument argNo when given,
// else a new scratch folder under $TMPDIR that scratch keeps.
inline std::string BenchFolder(int argc, char** argv, int argNo, std::optional<TScratchFolder>& scratch) {
  if (argc > argNo) return argv[argNo];
  scratch.emplace();
  return scratch->Path();
}

// The peer: table t(id, text, value) with an index on text, driven with
// prepared statements.
class TSQLiteSide : public TSQLiteConnection {
 public:
  TSQLiteSide(const std::string& fileName, const std::vector<const char*>& setup) : TSQLiteConnection(fileName) {
    for (const char* statement : setup) Exec(statement);
    Exec("CREATE TABLE t(id INTEGER, text TEXT, value REAL)");
    Exec("CREATE INDEX t_text ON t(text)");
    FInsert = Prepare("INSERT INTO t(id, text, value) VALUES (?, ?, ?)");
  }
  ~TSQLiteSide() { sqlite3_finalize(FInsert); }
  TSQLiteSide(const TSQLiteSide&) = delete;
  TSQLiteSide& operator=(const TSQLiteSide&) = delete;

  // Every row in one transaction.
  void Insert(const std::vector<TRow>& rows) {
    Exec("BEGIN");
    for (const TRow& row : rows) InsertOne(row);
    Exec("COMMIT");
  }
  // Each row committed on its own.
  void InsertEach(const std::vector<TRow>& rows) {
    for (const TRow& row : rows) InsertOne(row);
  }
  // The sum of the IDs found.
  int64_t Lookups(const std::vector<const std::string*>& texts) {
    sqlite3_stmt* statement = Prepare("SELECT id FROM t WHERE text = ?");
    int64_t sum = 0;
    for (const std::string* text : texts) {
      sqlite3_bind_text(statement, 1, text->data(), int(text->size()), SQLITE_STATIC);
      if (sqlite3_step(statement) != SQLITE_ROW) throw std::runtime_error("sqlite lookup missed");
      sum += sqlite3_column_int(statement, 0);
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    return sum;
  }
  double Scan() {
    sqlite3_stmt* statement = Prepare("SELECT value FROM t");
    double sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) sum += sqlite3_column_double(statement, 0);
    sqlite3_finalize(statement);
    return sum;
  }

 private:
  void InsertOne(const TRow& row) {
    sqlite3_bind_int(FInsert, 1, row.ID);
    sqlite3_bind_text(FInsert, 2, row.Text.data(), int(row.Text.size()), SQLITE_STATIC);
    sqlite3_bind_double(FInsert, 3, row.Value);
    if (sqlite3_step(FInsert) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
    sqlite3_reset(FInsert);
  }
  sqlite3_stmt* FInsert = nullptr;
};

// The cases every table shares, side by side: the rows inserted in one
// transaction, point lookups of the texts, three full scans summing the
// value. The engine side has Insert, Lookups and Scan as TSQLiteSide has;
// sides that disagree raise.
template <typename TEngineSide>
void RunTableCases(TEngineSide& engine, TSQLiteSide& sqlite, const std::vector<TRow>& rows,
                   const std::vector<const std::string*>& texts) {
  Report("insert, one transaction", Seconds([&] { engine.Insert(rows); }), Seconds([&] { sqlite.Insert(rows); }));
  int64_t engineSum = 0, sqliteSum = 0;
  Report("point lookups by text", Seconds([&] { engineSum = engine.Lookups(texts); }),
         Seconds([&] { sqliteSum = sqlite.Lookups(texts); }));
  if (engineSum != sqliteSum) throw std::runtime_error("the lookups found different rows");
  double engineTotal = 0, sqliteTotal = 0;
  Report("three full scans", Seconds([&] {
           for (int32_t pass = 0; pass < 3; ++pass) engineTotal += engine.Scan();
         }),
         Seconds([&] {
           for (int32_t pass = 0; pass < 3; ++pass) sqliteTotal += sqlite.Scan();
         }));
  if (engineTotal != sqliteTotal) throw std::runtime_error("the scans summed differently");
}

}  // namespace table_bench
