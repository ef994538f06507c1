// Index speed against SQLite: insert, equal search, one descent and an
// ordered scan of the same keys, both sides in one run, alternating, with
// the minimum and median ratio engine / SQLite of each case. SQLite gets
// the engine's own collation for text keys, so both pay for collation.
//
//   bench_btree [keys] [repetitions] [case]   (default 100000 keys, 5
//                                       repetitions, every case; a case is
//                                       named by its start: "integer",
//                                       "string keys, cut", ...)
//   bench_btree --smoke                 a small run that only checks both
//                                       sides return the same rows
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/values/ZIXConst.h"
#include "platform/os/Text.h"
#include "tests/engine/storage/btree/RecordIndexTestSupport.h"

namespace {

struct TBenchCase {
  const char* Name;
  bool Text;               // 5-20 Persian letters in a 20-character wide column, else an integer
  int32_t MaxIndexedSize;  // bytes of the value kept in the key; below its size cuts it
};

// Which side and which operation one measurement is.
struct TTimes {
  double Insert = 0, Search = 0, Descent = 0, Scan = 0;
};

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::u16string> PersianWords(size_t count, uint32_t seed) {
  const std::u16string letters = u"ابپتثجچحخدذرزژسشصضطظعغفقکگلمنوهی";
  std::mt19937 random(seed);
  std::vector<std::u16string> words(count);
  for (std::u16string& word : words) {
    word.resize(5 + random() % 16);
    for (char16_t& c : word) c = letters[random() % letters.size()];
  }
  return words;
}

// The engine side: a record index over an in-memory page store, driven
// as the storage core drives it. Like SQLite's one transaction, nothing is
// committed: every page stays in the session's changed pages.
class TEngineSide {
 public:
  static constexpr int32_t Session = TRecordIndexTestTable::Session;

  explicit TEngineSide(const TBenchCase& benchCase) : FTable(4056) {
    FTable.AddField("K", benchCase.Text ? aftWideString : aftInteger, benchCase.Text ? 20 : 0);
    FTable.Layout();
    FIndex = &FTable.AddIndex({{"K", false, false, benchCase.MaxIndexedSize}});
    FCursor = std::make_unique<TTableRecordCursor>(FTable.Session0(), FTable);
    FSearchKey.resize(size_t(FIndex->KeyRef()->FShortKeySize));
    FCondition.Condition = scEqual;
    FCondition.KeyFieldCount = 1;
    FSearchInfo = FIndex->CreateSearchInfo();
  }

  TBytes Record(int64_t number, const std::u16string* text) {
    TBytes record = FTable.NewRecord();
    if (!text) {
      FTable.SetInt(record, 0, int32_t(number));
      return record;
    }
    const TZIXFieldDef& field = *FTable.FieldDefs().GetDef(0);
    std::memcpy(record.data() + field.FMemoryOffset, text->data(), text->size() * 2);
    SetNullFlag(false, 0, record.data());
    return record;
  }
  // The record is stored, as SQLite stores its row, and entered in the
  // index from the cursor standing on it.
  void Insert(int64_t rowNo, const TBytes& record) {
    TZIXPageItemID id{int32_t(rowNo), 0};
    FTable.Store(record, id);
    FCursor->Stand(id, record);
    FIndex->InsertRecord(*FCursor);
  }
  // The rows with the record's key, in index order, through the index's
  // range scan; its state serves every search, as SQLite's statement does.
  void Search(const TBytes& record, std::vector<int64_t>& rows) {
    FCondition.KeyRecordBuffer = const_cast<uint8_t*>(record.data());
    FSearchInfo->IsFilled = false;
    TZIXPageItemID recordID{0, 0};
    for (bool restart = true;
         FIndex->FindRecord(Session, restart, true, &FCondition, nullptr, record.data(), recordID, FSearchInfo.get());
         restart = false)
      rows.push_back(recordID.PageNo);
  }
  // The first row with the record's key: one descent.
  void FindFirst(const TBytes& record, std::vector<int64_t>& rows) {
    FIndex->KeyRef()->MakeShortKeyFromRecordBuffer(record.data(), FSearchKey.data());
    std::unique_ptr<TZIXBTreePage> root = FIndex->GetIndexPage(Session, FIndex->RootPageNo());
    FPosition.Clear();
    bool found = root->FindByCondition(Session, true, FSearchKey.data(), scEqual, FPosition);
    TZIXBTreePage::PutIndexPage(root);
    if (found) rows.push_back(FIndex->GetRecordID(Session, FPosition).PageNo);
  }
  // Every row in index order, through the index's range scan without
  // conditions.
  void Scan(std::vector<int64_t>& rows) {
    TZIXOwned<TZIXBTreeSearchInfo> searchInfo = FIndex->CreateSearchInfo();
    TZIXPageItemID recordID{0, 0};
    for (bool restart = true;
         FIndex->FindRecord(Session, restart, true, nullptr, nullptr, nullptr, recordID, searchInfo.get());
         restart = false)
      rows.push_back(recordID.PageNo);
  }

 private:
  TRecordIndexTestTable FTable;
  TZIXBTreeRecordIndex* FIndex = nullptr;
  std::unique_ptr<TTableRecordCursor> FCursor;
  TZIXScanSearchCondition FCondition{true};
  TZIXOwned<TZIXBTreeSearchInfo> FSearchInfo = NoOwned<TZIXBTreeSearchInfo>();
  TBytes FSearchKey;
  TZIXKeyPath FPosition;
};

int CollateAsEngine(void*, int length1, const void* text1, int length2, const void* text2) {
  return CompareText(std::u16string_view(static_cast<const char16_t*>(text1), size_t(length1) / 2),
                     std::u16string_view(static_cast<const char16_t*>(text2), size_t(length2) / 2), false);
}

void Check(int result, sqlite3* db) {
  if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW)
    throw std::runtime_error(sqlite3_errmsg(db));
}

// The SQLite side: an in-memory database with an index, prepared
// statements, one transaction.
class TSqliteSide {
 public:
  // With binary, text keys compare by their bytes (SQLite's own BINARY
  // collation), as a measure of what the collation costs.
  TSqliteSide(const TBenchCase& benchCase, bool binary) : FText(benchCase.Text) {
    Check(sqlite3_open(":memory:", &FDb), FDb);
    Exec("PRAGMA encoding = 'UTF-16le'");
    Check(sqlite3_create_collation(FDb, "ENGINE", SQLITE_UTF16LE, nullptr, CollateAsEngine), FDb);
    Exec(!FText ? "CREATE TABLE t(k INTEGER)" : binary ? "CREATE TABLE t(k TEXT)" : "CREATE TABLE t(k TEXT COLLATE ENGINE)");
    Exec("CREATE INDEX i ON t(k)");
    Exec("BEGIN");
    FInsert = Prepare("INSERT INTO t(rowid, k) VALUES (?, ?)");
    FSearch = Prepare("SELECT rowid FROM t WHERE k = ? ORDER BY k, rowid");
    FScan = Prepare("SELECT rowid FROM t ORDER BY k, rowid");
  }
  ~TSqliteSide() {
    for (sqlite3_stmt* statement : {FInsert, FSearch, FScan}) sqlite3_finalize(statement);
    sqlite3_close(FDb);
  }

  void Insert(int64_t rowNo, int64_t number, const std::u16string* text) {
    sqlite3_bind_int64(FInsert, 1, rowNo);
    Bind(FInsert, number, text);
    Check(sqlite3_step(FInsert), FDb);
    sqlite3_reset(FInsert);
  }
  void Search(int64_t number, const std::u16string* text, std::vector<int64_t>& rows) {
    Bind(FSearch, number, text, 1);
    while (sqlite3_step(FSearch) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(FSearch, 0));
    sqlite3_reset(FSearch);
  }
  void FindFirst(int64_t number, const std::u16string* text, std::vector<int64_t>& rows) {
    Bind(FSearch, number, text, 1);
    if (sqlite3_step(FSearch) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(FSearch, 0));
    sqlite3_reset(FSearch);
  }
  void Scan(std::vector<int64_t>& rows) {
    while (sqlite3_step(FScan) == SQLITE_ROW) rows.push_back(sqlite3_column_int64(FScan, 0));
    sqlite3_reset(FScan);
  }

 private:
  void Exec(const char* sql) { Check(sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr), FDb); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(FDb, sql, -1, &statement, nullptr), FDb);
    return statement;
  }
  void Bind(sqlite3_stmt* statement, int64_t number, const std::u16string* text, int index = 2) {
    if (text)
      sqlite3_bind_text16(statement, index, text->data(), int(text->size() * 2), SQLITE_STATIC);
    else
      sqlite3_bind_int64(statement, index, number);
  }

  bool FText;
  sqlite3* FDb = nullptr;
  sqlite3_stmt *FInsert = nullptr, *FSearch = nullptr, *FScan = nullptr;
};

// The operations measured, in the order they run.
enum TOperation { opInsert, opSearch, opDescent, opScan, OperationCount };
const char* const OperationNames[OperationCount] = {"insert", "equal search", "one descent", "scan"};

struct TRun {
  double Engine[OperationCount] = {};
  double Sqlite[OperationCount] = {};
  double Binary[OperationCount] = {};  // SQLite with BINARY text keys
  bool SameRows = true;
};

TRun RunOnce(const TBenchCase& benchCase, size_t keyCount, uint32_t seed, bool engineFirst) {
  std::mt19937 random(seed);
  std::vector<int64_t> numbers(keyCount);
  for (int64_t& number : numbers) number = int64_t(random() % (keyCount * 4));
  std::vector<std::u16string> words = benchCase.Text ? PersianWords(keyCount, seed) : std::vector<std::u16string>();
  auto text = [&](size_t n) { return benchCase.Text ? &words[n] : nullptr; };
  TRun run;
  TEngineSide engine(benchCase);
  TSqliteSide sqlite(benchCase, false);
  std::optional<TSqliteSide> binary;
  if (benchCase.Text) binary.emplace(benchCase, true);
  std::vector<TBytes> records;
  for (size_t n = 0; n < keyCount; ++n) records.push_back(engine.Record(numbers[n], text(n)));
  std::vector<int64_t> engineRows, sqliteRows, binaryRows;
  // Both sides of one operation, in this repetition's order; both must
  // return the same rows. SQLite with BINARY keys runs last.
  auto measure = [&](TOperation operation, const std::function<void()>& onEngine,
                     const std::function<void()>& onSqlite, const std::function<void()>& onBinary) {
    engineRows.clear();
    sqliteRows.clear();
    if (engineFirst) run.Engine[operation] = Seconds(onEngine);
    run.Sqlite[operation] = Seconds(onSqlite);
    if (!engineFirst) run.Engine[operation] = Seconds(onEngine);
    if (binary) run.Binary[operation] = Seconds(onBinary);
    if (engineRows != sqliteRows) {
      std::fprintf(stderr, "%s, %s: the sides differ (%zu / %zu rows)\n", benchCase.Name,
                   OperationNames[operation], engineRows.size(), sqliteRows.size());
      run.SameRows = false;
    }
  };
  measure(
      opInsert, [&] { for (size_t n = 0; n < keyCount; ++n) engine.Insert(int64_t(n), records[n]); },
      [&] { for (size_t n = 0; n < keyCount; ++n) sqlite.Insert(int64_t(n), numbers[n], text(n)); },
      [&] { for (size_t n = 0; n < keyCount; ++n) binary->Insert(int64_t(n), numbers[n], text(n)); });
  measure(
      opSearch, [&] { for (size_t n = 0; n < keyCount; ++n) engine.Search(records[n], engineRows); },
      [&] { for (size_t n = 0; n < keyCount; ++n) sqlite.Search(numbers[n], text(n), sqliteRows); },
      [&] { for (size_t n = 0; n < keyCount; ++n) binary->Search(numbers[n], text(n), binaryRows); });
  measure(
      opDescent, [&] { for (size_t n = 0; n < keyCount; ++n) engine.FindFirst(records[n], engineRows); },
      [&] { for (size_t n = 0; n < keyCount; ++n) sqlite.FindFirst(numbers[n], text(n), sqliteRows); },
      [&] { for (size_t n = 0; n < keyCount; ++n) binary->FindFirst(numbers[n], text(n), binaryRows); });
  measure(
      opScan, [&] { engine.Scan(engineRows); }, [&] { sqlite.Scan(sqliteRows); },
      [&] { binary->Scan(binaryRows); });
  if (sqliteRows.size() != keyCount) run.SameRows = false;
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Min(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

}  // namespace

int main(int argc, char** argv) {
  bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  size_t keyCount = smoke ? 2000 : (argc > 1 ? size_t(std::stoul(argv[1])) : 100000);
  int repetitions = smoke ? 1 : (argc > 2 ? std::stoi(argv[2]) : 5);
  const char* onlyCase = !smoke && argc > 3 ? argv[3] : nullptr;
  const TBenchCase cases[] = {{"integer keys", false, 20}, {"string keys, cut (10 characters)", true, 20},
                              {"string keys, uncut", true, 100}};
  bool allSame = true;
  std::printf("%zu keys, %d repetitions; ratio engine / SQLite with the engine's collation, min / median\n",
              keyCount, repetitions);
  for (const TBenchCase& benchCase : cases) {
    if (onlyCase && std::strstr(benchCase.Name, onlyCase) != benchCase.Name) continue;
    std::vector<double> ratios[OperationCount], sqliteTimes[OperationCount], binaryTimes[OperationCount];
    for (int repetition = 0; repetition < repetitions; ++repetition) {
      TRun run = RunOnce(benchCase, keyCount, uint32_t(17 + repetition), repetition % 2 == 0);
      allSame = allSame && run.SameRows;
      for (int operation = 0; operation < OperationCount; ++operation) {
        ratios[operation].push_back(run.Engine[operation] / run.Sqlite[operation]);
        sqliteTimes[operation].push_back(run.Sqlite[operation]);
        binaryTimes[operation].push_back(run.Binary[operation]);
      }
    }
    std::printf("%s\n", benchCase.Name);
    for (int operation = 0; operation < OperationCount; ++operation) {
      std::printf("  %-14s %5.2f / %5.2f  (SQLite %.1f ms", OperationNames[operation], Min(ratios[operation]),
                  Median(ratios[operation]), Median(sqliteTimes[operation]) * 1000);
      if (benchCase.Text) std::printf(", with BINARY keys %.1f ms", Median(binaryTimes[operation]) * 1000);
      std::printf(")\n");
    }
  }
  std::printf(allSame ? "both sides returned the same rows\n" : "THE SIDES RETURNED DIFFERENT ROWS\n");
  return allSame ? 0 : 1;
}
