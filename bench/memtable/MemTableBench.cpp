// An in-memory table against SQLite's :memory: database, both sides in one
// run: rows (integer key, 40-character text, double, an index on the
// text) inserted in one transaction, point lookups by the text index, and
// three full scans that sum the double. Prints both times and the ratio
// engine / SQLite of each; the program fails when the sides disagree.
//
//   bench_memtable [rows] [lookups]   (default 100000 rows, 10000 lookups)
//
// The engine side drives a MEMORY table through the storage-level cursor
// of the table data tests, as the dataset layer will drive it.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/ZIXMemoryTables.h"
#include "tests/engine/storage/TableDataTestSupport.h"

namespace {

constexpr int32_t FieldID = 0, FieldText = 1, FieldValue = 2;
constexpr int32_t TextLength = 40;

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct TRow {
  int32_t ID;
  std::string Text;
  double Value;
};

std::vector<TRow> MakeRows(int32_t count) {
  std::mt19937 random(20261212);
  std::vector<TRow> rows(static_cast<size_t>(count));
  for (int32_t n = 0; n < count; ++n) {
    TRow& row = rows[size_t(n)];
    row.ID = n + 1;
    row.Text.resize(TextLength);
    for (char& c : row.Text) c = char('a' + random() % 26);
    row.Value = double(random() % 100000) / 100.0;
  }
  return rows;
}

// The engine side.
class TEngineSide {
 public:
  TEngineSide() {
    FSavedOpener = TableCursorOpener;
    TableCursorOpener = &OpenCursor;
    TZIXTestCursor creator(FSession, "BENCH");
    creator.AddField("ID", aftInteger);
    creator.AddField("TEXT", aftString, TextLength);
    creator.AddField("VALUE", aftDouble);
    FTable = static_cast<TZIXMemoryTableData*>(FDatabase.FindOrCreateTableData(creator));
    FTable->CreateTable(&creator, *creator.FFieldDefs, *creator.FIndexDefs, *creator.FConstraintDefs);
    FCursor = std::make_unique<TTableDataCursor>(*FTable, FSession);
    std::unique_ptr<TZIXIndexDef> byText = MakeIndexDef({{"TEXT"}});
    byText->FName = "BYTEXT";
    FTable->AddIndex(*byText, FCursor.get());
    FByText = FTable->GetIndexDefs()->GetDefAt(0)->FObjectID;
    FMaker = std::make_unique<TDefsRecordMaker>(*FTable->GetFieldDefs());
  }
  ~TEngineSide() { TableCursorOpener = FSavedOpener; }

  void Insert(const std::vector<TRow>& rows) {
    FSession.FInTransaction = true;
    for (const TRow& row : rows) {
      TBytes record = FMaker->NewRecord();
      FMaker->SetInt(record, FieldID, row.ID);
      FMaker->SetText(record, FieldText, row.Text);
      const TZIXFieldDef& value = *FTable->GetFieldDefs()->GetDef(FieldValue);
      StoreValue(record.data() + value.FMemoryOffset, row.Value);
      SetNullFlag(false, FieldValue, record.data());
      std::memcpy(FCursor->FCurrentRecordBuffer, record.data(), record.size());
      if (!FTable->InsertRecord(*FCursor)) throw std::runtime_error("insert refused");
    }
    FSession.FInTransaction = false;
    FTable->ApplyChanges(0, false);
  }
  // The sum of the IDs found.
  int64_t Lookups(const std::vector<const std::string*>& texts) {
    FCursor->SetIndex(FByText);
    int64_t sum = 0;
    for (const std::string* text : texts) {
      TBytes key = FMaker->NewRecord();
      FMaker->SetText(key, FieldText, *text);
      FCursor->SetKey(key, 1);
      if (!FTable->FindKey(*FCursor, scEqual) || FCursor->GetRecordBuffer(grmCurrent) != grrOK)
        throw std::runtime_error("engine lookup missed");
      sum += Field<int32_t>(FieldID);
    }
    return sum;
  }
  double Scan() {
    FCursor->SetIndex(-1);
    FCursor->Stand(true);
    double sum = 0;
    while (FCursor->GetRecordBuffer(grmNext) == grrOK) sum += Field<double>(FieldValue);
    return sum;
  }

 private:
  template <typename T>
  T Field(int32_t fieldNo) {
    return LoadValue<T>(FCursor->FCurrentRecordBuffer + FTable->GetFieldDefs()->GetDef(fieldNo)->FMemoryOffset);
  }
  static std::unique_ptr<TZIXCursor> OpenCursor(TZIXCursor& cursor, TZIXTableData& tableData) {
    return std::make_unique<TTableDataCursor>(static_cast<TZIXStorageTableData&>(tableData), *cursor.FSession);
  }

  TZIXMemoryDatabaseData FDatabase;
  TZIXTestSession FSession{0};
  TZIXMemoryTableData* FTable = nullptr;
  std::unique_ptr<TTableDataCursor> FCursor;
  std::unique_ptr<TDefsRecordMaker> FMaker;
  int32_t FByText = -1;
  TZIXTableCursorOpener FSavedOpener = nullptr;
};

// The peer side.
class TSQLiteSide {
 public:
  TSQLiteSide() {
    if (sqlite3_open(":memory:", &FDB) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("CREATE TABLE t(id INTEGER, text TEXT, value REAL)");
    Exec("CREATE INDEX t_text ON t(text)");
  }
  ~TSQLiteSide() { sqlite3_close(FDB); }

  void Insert(const std::vector<TRow>& rows) {
    Exec("BEGIN");
    sqlite3_stmt* statement = Prepare("INSERT INTO t(id, text, value) VALUES (?, ?, ?)");
    for (const TRow& row : rows) {
      sqlite3_bind_int(statement, 1, row.ID);
      sqlite3_bind_text(statement, 2, row.Text.data(), int(row.Text.size()), SQLITE_STATIC);
      sqlite3_bind_double(statement, 3, row.Value);
      if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    Exec("COMMIT");
  }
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
  void Exec(const char* sql) {
    if (sqlite3_exec(FDB, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDB, sql, -1, &statement, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
    return statement;
  }

  sqlite3* FDB = nullptr;
};

void Report(const char* name, double engine, double sqlite) {
  std::printf("%-28s engine %9.4f s   sqlite %9.4f s   ratio %6.2f\n", name, engine, sqlite, engine / sqlite);
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t rowCount = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int32_t lookupCount = argc > 2 ? std::atoi(argv[2]) : 10000;
  try {
    const std::vector<TRow> rows = MakeRows(rowCount);
    std::mt19937 random(7);
    std::vector<const std::string*> texts;
    for (int32_t n = 0; n < lookupCount; ++n) texts.push_back(&rows[random() % rows.size()].Text);

    TEngineSide engine;
    TSQLiteSide sqlite;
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
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_memtable: %s\n", error.what());
    return 1;
  }
  return 0;
}
