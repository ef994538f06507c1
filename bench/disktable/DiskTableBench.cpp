// A table of a database file against SQLite on a file, both sides in one
// run: rows (integer key, 40-character text, double, an index on the
// text) inserted in one transaction, point lookups by the text index,
// three full scans that sum the double, and single-row inserts each
// committed on its own. Prints both times and the ratio engine / SQLite
// of each; the program fails when the sides disagree.
//
//   bench_disktable [rows] [lookups] [commits] [folder]
//     (default 100000 rows, 10000 lookups, 1000 commits, a scratch folder
//     under $TMPDIR)
//
// SQLite keeps a rollback journal with full sync, as the engine does, so
// that both sides sync every commit. The engine side drives a table of a
// database file through the storage-level cursor of the disk table tests,
// as the dataset layer will drive it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/TableBench.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/storage/tables/DiskTableDataTestSupport.h"

namespace {

using namespace table_bench;

constexpr int32_t FieldID = 0, FieldText = 1, FieldValue = 2;

// The engine side: one single-user connection to a new database file.
class TEngineSide {
 public:
  explicit TEngineSide(const std::string& path) {
    CreateDiskDatabase(path);
    FOpen = std::make_unique<TOpenDatabase>(path, false);
    CreateTable();
    FHandle = std::make_unique<TDiskTableHandle>(*FOpen, "BENCH");
    FByText = Cursor().IndexIDOf("BYTEXT");
  }
  ~TEngineSide() {
    FHandle.reset();
    FOpen.reset();
  }

  void Insert(const std::vector<TRow>& rows) {
    FOpen->Session.FInTransaction = true;
    for (const TRow& row : rows) InsertOne(row);
    FOpen->Data.Commit(Cursor().SessionID(), false);
    FOpen->Session.FInTransaction = false;
  }
  // Outside a transaction every insert commits itself.
  void InsertEach(const std::vector<TRow>& rows) {
    for (const TRow& row : rows) InsertOne(row);
  }
  // The sum of the IDs found.
  int64_t Lookups(const std::vector<const std::string*>& texts) {
    TDiskTableCursor& cursor = Cursor();
    cursor.SetIndex(FByText);
    const TZIXFieldDef& text = *cursor.FFieldDefs->GetDef(FieldText);
    int64_t sum = 0;
    for (const std::string* key : texts) {
      cursor.InternalInitRecord(cursor.FKeyBuffer, true);
      std::memcpy(cursor.FKeyBuffer + text.FMemoryOffset, key->data(), key->size());
      SetNullFlag(false, FieldText, cursor.FKeyBuffer);
      cursor.FKeyFieldCount = 1;
      if (!FHandle->Table->FindKey(cursor, scEqual) || cursor.GetRecordBuffer(grmCurrent) != grrOK)
        throw std::runtime_error("engine lookup missed");
      sum += cursor.GetRaw<int32_t>(FieldID);
    }
    return sum;
  }
  double Scan() {
    TDiskTableCursor& cursor = Cursor();
    cursor.SetIndex(-1);
    cursor.FirstPosition = true;
    cursor.LastPosition = false;
    double sum = 0;
    while (cursor.GetRecordBuffer(grmNext) == grrOK) sum += cursor.GetRaw<double>(FieldValue);
    return sum;
  }
  int64_t RecordCount() { return Cursor().GetRecordCount(); }

 private:
  TDiskTableCursor& Cursor() { return *FHandle->Cursor; }

  void CreateTable() {
    TZIXFieldDefs fields;
    AddSampleField(fields, "ID", aftInteger);
    AddSampleField(fields, "TEXT", aftString, TextLength);
    AddSampleField(fields, "VALUE", aftDouble);
    TZIXIndexDefs indexes;
    AddSampleIndex(indexes, "BYTEXT", {{"TEXT"}}, false);
    TZIXConstraintDefs constraints;
    TZIXDiskTableData table(FOpen->Data);
    TDiskTableCursor cursor(table, FOpen->Session, "BENCH");
    table.CreateTable(&cursor, fields, indexes, constraints);
  }
  void InsertOne(const TRow& row) {
    TDiskTableCursor& cursor = Cursor();
    cursor.InternalInitRecord(cursor.FCurrentRecordBuffer, true);
    cursor.SetRaw(FieldID, row.ID);
    cursor.SetText(FieldText, row.Text);
    cursor.SetRaw(FieldValue, row.Value);
    if (!FHandle->Table->InsertRecord(cursor)) throw std::runtime_error("insert refused");
  }

  TDiskCursorOpenerScope FOpener;
  std::unique_ptr<TOpenDatabase> FOpen;
  std::unique_ptr<TDiskTableHandle> FHandle;
  int32_t FByText = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const int32_t rowCount = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int32_t lookupCount = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int32_t commitCount = argc > 3 ? std::atoi(argv[3]) : 1000;
  try {
    std::optional<TScratchFolder> scratch;
    const std::string folder = BenchFolder(argc, argv, 4, scratch);
    const std::vector<TRow> rows = MakeRows(rowCount);
    const std::vector<TRow> laterRows = MakeRows(commitCount, rowCount + 1, 2027);
    const std::vector<const std::string*> texts = LookupTexts(rows, lookupCount);

    TEngineSide engine(folder + "/bench.zix");
    TSQLiteSide sqlite(folder + "/bench.sqlite", {"PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL"});
    RunTableCases(engine, sqlite, rows, texts);
    Report("single-row inserts, each committed", Seconds([&] { engine.InsertEach(laterRows); }),
           Seconds([&] { sqlite.InsertEach(laterRows); }));
    if (engine.RecordCount() != int64_t(rowCount) + commitCount) throw std::runtime_error("engine rows lost");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_disktable: %s\n", error.what());
    return 1;
  }
  return 0;
}
