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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/TableBench.h"
#include "engine/storage/tables/ZIXMemoryTables.h"
#include "tests/engine/storage/tables/TableDataTestSupport.h"

namespace {

using namespace table_bench;

constexpr int32_t FieldID = 0, FieldText = 1, FieldValue = 2;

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
    FTable->CreateTable(&creator, creator.FFieldDefs.Edit(), *creator.FIndexDefs, creator.FConstraintDefs.Edit());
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

}  // namespace

int main(int argc, char** argv) {
  const int32_t rowCount = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int32_t lookupCount = argc > 2 ? std::atoi(argv[2]) : 10000;
  try {
    const std::vector<TRow> rows = MakeRows(rowCount);
    const std::vector<const std::string*> texts = LookupTexts(rows, lookupCount);

    TEngineSide engine;
    TSQLiteSide sqlite(":memory:", {});
    RunTableCases(engine, sqlite, rows, texts);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_memtable: %s\n", error.what());
    return 1;
  }
  return 0;
}
