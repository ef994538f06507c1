// Index speed against SQLite: insert, equal search, one descent and an
// ordered scan of the same keys, both sides in one run, alternating, with
// the minimum and median ratio engine / SQLite of each case. SQLite gets
// the engine's own collation for text keys, so both pay for collation.
//
//   bench_btree [keys] [repetitions]    (default 100000 keys, 5 repetitions)
//   bench_btree --smoke                 a small run that only checks both
//                                       sides return the same rows
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/values/ZIXConst.h"
#include "platform/os/Text.h"
#include "tests/engine/storage/BTreeTestSupport.h"

namespace {

struct TBenchCase {
  const char* Name;
  bool Text;               // 5-20 Persian letters in a 20-character wide column, else an integer
  int32_t MaxIndexedSize;  // bytes of the value kept in the key; below its size cuts it
};

// Which side and which operation one measurement is.
struct TTimes {
  double Insert = 0, Search = 0, Scan = 0;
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

// The engine side: a record index over an in-memory page store.
class TEngineSide {
 public:
  TEngineSide(const TBenchCase& benchCase) : FCase(benchCase) {
    FTable.AddField(benchCase.Text ? "K" : "K", benchCase.Text ? aftWideString : aftInteger, benchCase.Text ? 20 : 0);
    FTable.Layout();
    FKeyRef.Assign(*MakeIndexDef({{"K", false, false, benchCase.MaxIndexedSize}}), &FTable);
    FKeyRef.FReferenceSize = ZIXRecordReferenceSize;
    FTree = std::make_unique<TBTreeTestTree>(FKeyRef, uint16_t(4056));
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
  void Insert(int64_t rowNo, const TBytes& record) {
    TZIXPageItemID id{int32_t(rowNo + 1), 0};
    FTable.Store(record, id);
    FTree->Insert(FTable.ShortKey(FKeyRef, record), id);
  }
  // The record numbers with the key, in index order.
  void Search(const TBytes& record, std::vector<int64_t>& rows) {
    TBytes key = FTable.ShortKey(FKeyRef, record);
    TZIXKeyPath position;
    if (!FTree->FindByCondition(true, key, scEqual, position)) return;
    do {
      TBTreeEntry entry = FTree->EntryAt(position);
      if (FKeyRef.CompareShortKeys(key.data(), entry.Key.data(), true, 0, nullptr, entry.Reference.data()) != 0)
        break;
      rows.push_back(LoadValue<TZIXPageItemID>(entry.Reference.data()).PageNo - 1);
    } while (FTree->Step(position, true));
  }
  void Scan(std::vector<int64_t>& rows) {
    TZIXKeyPath position;
    std::unique_ptr<TZIXBTreePage> root = FTree->Root();
    bool found = root->GetFirstPosition(TBTreeTestTree::Session, position);
    TZIXBTreePage::PutIndexPage(root);
    for (; found; found = FTree->Step(position, true))
      rows.push_back(LoadValue<TZIXPageItemID>(FTree->EntryAt(position).Reference.data()).PageNo - 1);
  }

 private:
  TBenchCase FCase;
  TBTreeTestTable FTable;
  TZIXRecordKeyRef FKeyRef;
  std::unique_ptr<TBTreeTestTree> FTree;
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
  TSqliteSide(const TBenchCase& benchCase) : FText(benchCase.Text) {
    Check(sqlite3_open(":memory:", &FDb), FDb);
    Exec("PRAGMA encoding = 'UTF-16le'");
    Check(sqlite3_create_collation(FDb, "ENGINE", SQLITE_UTF16LE, nullptr, CollateAsEngine), FDb);
    Exec(FText ? "CREATE TABLE t(k TEXT COLLATE ENGINE)" : "CREATE TABLE t(k INTEGER)");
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

struct TRun {
  TTimes Engine, Sqlite;
  bool SameRows = true;
};

TRun RunOnce(const TBenchCase& benchCase, size_t keyCount, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int64_t> numbers(keyCount);
  for (int64_t& number : numbers) number = int64_t(random() % (keyCount * 4));
  std::vector<std::u16string> words = benchCase.Text ? PersianWords(keyCount, seed) : std::vector<std::u16string>();
  auto text = [&](size_t n) { return benchCase.Text ? &words[n] : nullptr; };
  TRun run;
  TEngineSide engine(benchCase);
  TSqliteSide sqlite(benchCase);
  std::vector<TBytes> records;
  for (size_t n = 0; n < keyCount; ++n) records.push_back(engine.Record(numbers[n], text(n)));
  run.Engine.Insert = Seconds([&] {
    for (size_t n = 0; n < keyCount; ++n) engine.Insert(int64_t(n), records[n]);
  });
  run.Sqlite.Insert = Seconds([&] {
    for (size_t n = 0; n < keyCount; ++n) sqlite.Insert(int64_t(n), numbers[n], text(n));
  });
  std::vector<int64_t> engineRows, sqliteRows;
  run.Engine.Search = Seconds([&] {
    for (size_t n = 0; n < keyCount; ++n) engine.Search(records[n], engineRows);
  });
  run.Sqlite.Search = Seconds([&] {
    for (size_t n = 0; n < keyCount; ++n) sqlite.Search(numbers[n], text(n), sqliteRows);
  });
  run.SameRows = engineRows == sqliteRows;
  if (!run.SameRows)
    std::fprintf(stderr, "%s: equal searches differ (%zu / %zu rows)\n", benchCase.Name, engineRows.size(),
                 sqliteRows.size());
  engineRows.clear();
  sqliteRows.clear();
  run.Engine.Scan = Seconds([&] { engine.Scan(engineRows); });
  run.Sqlite.Scan = Seconds([&] { sqlite.Scan(sqliteRows); });
  if (engineRows != sqliteRows || engineRows.size() != keyCount) {
    std::fprintf(stderr, "%s: scans differ (%zu / %zu rows)\n", benchCase.Name, engineRows.size(), sqliteRows.size());
    run.SameRows = false;
  }
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  size_t keyCount = smoke ? 2000 : (argc > 1 ? size_t(std::stoul(argv[1])) : 100000);
  int repetitions = smoke ? 1 : (argc > 2 ? std::stoi(argv[2]) : 5);
  const TBenchCase cases[] = {{"integer keys", false, 20}, {"string keys, cut (10 characters)", true, 20},
                              {"string keys, uncut", true, 100}};
  bool allSame = true;
  std::printf("%zu keys, %d repetitions; ratio engine / SQLite, min / median\n", keyCount, repetitions);
  for (const TBenchCase& benchCase : cases) {
    std::vector<double> insert, search, scan;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
      TRun run = RunOnce(benchCase, keyCount, uint32_t(17 + repetition));
      allSame = allSame && run.SameRows;
      insert.push_back(run.Engine.Insert / run.Sqlite.Insert);
      search.push_back(run.Engine.Search / run.Sqlite.Search);
      scan.push_back(run.Engine.Scan / run.Sqlite.Scan);
    }
    std::printf("%-34s insert %.2f / %.2f   equal search %.2f / %.2f   scan %.2f / %.2f\n", benchCase.Name,
                *std::min_element(insert.begin(), insert.end()), Median(insert),
                *std::min_element(search.begin(), search.end()), Median(search),
                *std::min_element(scan.begin(), scan.end()), Median(scan));
  }
  std::printf(allSame ? "both sides returned the same rows\n" : "THE SIDES RETURNED DIFFERENT ROWS\n");
  return allSame ? 0 : 1;
}
