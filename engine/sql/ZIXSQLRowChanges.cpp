#include "engine/sql/ZIXSQLRowChanges.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXAOTable.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXInterrupt.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Environment.h"

TZIXSQLTableDataHold::TZIXSQLTableDataHold(TZIXCursor& cursor) : FCursor(cursor) { FCursor.LockTableData(); }

TZIXSQLTableDataHold::~TZIXSQLTableDataHold() {
  try {
    FCursor.UnlockTableData();
  } catch (...) {
    // Only a closed cursor refuses, and then there is nothing to release.
  }
}

TZIXSQLWriteLock::TZIXSQLWriteLock(TZIXCursor& cursor, int32_t passes, int32_t sleepMS) : FCursor(cursor) {
  for (int32_t pass = 0; pass < passes; ++pass) {
    if (pass > 0) {
      // A stop asked for ends the wait: this lock holds nothing yet.
      ThrowIfInterruptRequested();
      // Other cursors of the process may need the table data to finish
      // and let the table go.
      FCursor.UnlockTableData();
      Environment().Sleep(sleepMS);
      FCursor.LockTableData();
    }
    FReadWrite = FCursor.LockTable(ltRW, 1, 0, true);
    if (FReadWrite) break;
  }
  if (FReadWrite) FExclusiveIntent = FCursor.LockTable(ltXIRW, 1, 0, false);
}

TZIXSQLWriteLock::~TZIXSQLWriteLock() {
  try {
    Release();
  } catch (...) {
    // The statement's own error is the one reported.
  }
}

void TZIXSQLWriteLock::Release() {
  if (FExclusiveIntent) {
    FExclusiveIntent = false;
    FCursor.UnlockTable(ltXIRW, false);
  }
  if (FReadWrite) {
    FReadWrite = false;
    FCursor.UnlockTable(ltRW, false);
  }
}

TZIXSQLRowLocksHeld::TZIXSQLRowLocksHeld(TZIXCursor& cursor, const TZIXSQLWriteLock& lock)
    : FCursor(cursor), FWasHeld(cursor.FRowLocksHeldByStatement) {
  if (!lock.Taken() || !lock.ExclusiveIntent()) return;
  // A record an edit of the session's own holds locked refuses every
  // row's lock, as the record lock of each row would: that error stays.
  const auto* local = dynamic_cast<const TZIXLocalCursor*>(&cursor);
  auto* disk = local != nullptr ? dynamic_cast<TZIXDiskTableData*>(local->TableData()) : nullptr;
  if (disk == nullptr || cursor.FSession == nullptr || disk->HoldsRecordLock(cursor.FSession->FSessionID)) return;
  FCursor.FRowLocksHeldByStatement = true;
}

TZIXSQLRowLocksHeld::~TZIXSQLRowLocksHeld() { FCursor.FRowLocksHeldByStatement = FWasHeld; }

bool SessionInTransaction(const TZIXCursor& cursor) {
  return cursor.FSession != nullptr && cursor.FSession->FInTransaction;
}

bool BatchCanBeUndone(const TZIXCursor& cursor) {
  const auto* local = dynamic_cast<const TZIXLocalCursor*>(&cursor);
  return local != nullptr && dynamic_cast<TZIXDiskTableData*>(local->TableData()) != nullptr;
}

void CancelBatchQuietly(TZIXCursor& cursor) {
  try {
    cursor.CancelBatchUpdate();
  } catch (...) {
    // The statement's own error is the one reported.
  }
}

TZIXSQLLiveResult::TZIXSQLLiveResult(TZIXSQLSelect& select, TZIXQuery* query, bool isRoot) : FSelect(select) {
  bool readOnly = false;
  try {
    FSelect.ExecSQL(query, isRoot, true, readOnly, nullptr, nullptr);
  } catch (...) {
    FSelect.FreeRootOperator();
    throw;
  }
  auto* root = dynamic_cast<TZIXAOTable*>(FSelect.RootOperator());
  if (root != nullptr && root->ResultDataset() != nullptr && root->ResultDataset()->Handle() != nullptr)
    FTable = root->ResultDataset();
}

TZIXSQLLiveResult::~TZIXSQLLiveResult() { FSelect.FreeRootOperator(); }

std::unique_ptr<TZIXTable> OpenSecondTable(const TZIXTable& live) {
  auto table = std::make_unique<TZIXTable>();
  table->SetDatabaseName(live.DatabaseName());
  table->SetSessionName(live.SessionName());
  table->SetTableName(live.TableName());
  table->SetInMemory(live.InMemory());
  table->Open();
  return table;
}

std::vector<TZIXSQLShownRow> CollectShownRows(TZIXTable& live) {
  std::vector<TZIXSQLShownRow> rows;
  const size_t recordSize = size_t(live.Handle()->FRecordSize);
  for (live.First(); !live.Eof(); live.Next()) {
    const uint8_t* shown = live.GetActiveRecordBuffer();
    rows.push_back({live.GetBookmark(), std::vector<uint8_t>(shown, shown + recordSize)});
  }
  return rows;
}

bool ShowsStoredRecord(TZIXTable& table, const std::vector<uint8_t>& record) {
  const uint8_t* shown = table.GetActiveRecordBuffer();
  // Both components read the one table through SELECT *: the same layout.
  if (record.size() != size_t(table.Handle()->FRecordSize))
    throw EZIXException(ZIXErrRowLayoutDiffers, "Nil pointer occured");
  auto* cursor = dynamic_cast<TZIXLocalCursor*>(table.Handle());
  if (cursor != nullptr && cursor->TableData() != nullptr)
    return cursor->TableData()->FFieldManager->CompareRecordBuffers(shown, record.data());
  return std::memcmp(shown, record.data(), record.size()) == 0;
}

void GoToShownRow(TZIXTable& table, const TZIXSQLShownRow& row, int32_t modifiedCode) {
  table.GotoBookmark(row.Bookmark);
  if (!ShowsStoredRecord(table, row.Record)) DbiError(modifiedCode, std::string());
}

bool ChangesRecordsInHand(TZIXTable& live, TZIXTable& table) {
  const TZIXCursor& cursor = *table.Handle();
  if (!BatchCanBeUndone(cursor) || live.Handle()->FRecordSize != cursor.FRecordSize) return false;
  if (table.State() != dsBrowse || table.FilledBufferCount() == 0) return false;
  const TZIXFieldDefs& fields = *cursor.FFieldDefs;
  for (int32_t fieldNo = 0; fieldNo < fields.GetCount(); ++fieldNo)
    if (IsBLOBFieldType(fields.GetDef(fieldNo)->FBaseFieldType)) return false;
  return true;
}

namespace {

// The walk's reads of a table of a database file under one readers' lock
// (TZIXDiskTableData::BeginReadRun), when it can be had.
class TReadRun {
 public:
  explicit TReadRun(TZIXCursor& cursor) {
    const auto* local = dynamic_cast<const TZIXLocalCursor*>(&cursor);
    FTable = local != nullptr ? dynamic_cast<TZIXDiskTableData*>(local->TableData()) : nullptr;
    if (FTable == nullptr || cursor.FSession == nullptr) return;
    FSessionID = cursor.FSession->FSessionID;
    if (!FTable->BeginReadRun(FSessionID)) FTable = nullptr;
  }
  ~TReadRun() {
    if (FTable == nullptr) return;
    try {
      FTable->EndReadRun(FSessionID);
    } catch (...) {
      // The walk's own outcome is what the statement reports.
    }
  }
  TReadRun(const TReadRun&) = delete;
  TReadRun& operator=(const TReadRun&) = delete;

 private:
  TZIXDiskTableData* FTable = nullptr;
  int32_t FSessionID = -1;
};

// A view that holds at least this share of its table's records is read
// whole, in runs, and sifted by its record bitmap: a walk costs each row
// it finds about as much as a run costs this many records.
constexpr int64_t SiftedRecordsPerFoundRow = 8;

// The record bitmap a walk over the cursor's restricted view follows (a
// condition's rows, marked once they were counted; record-based, current,
// no DISTINCT on top), when the view holds enough of the table to be read
// whole; none otherwise.
const TZIXRecordBitmap* SievingBitmap(TZIXCursor& cursor, const TZIXStorageTableData& tableData) {
  const TZIXRecordBitmap* bitmap = cursor.FRecordBitmap.get();
  if (bitmap == nullptr || !bitmap->Active() || bitmap->IndexBased() || bitmap->Outdated() ||
      cursor.IsDistinctApplied() || !tableData.FRecordManager)
    return nullptr;
  const int64_t tableRecords = tableData.FRecordManager->RecordCount();
  return bitmap->GetRecordCount() * SiftedRecordsPerFoundRow >= tableRecords ? bitmap : nullptr;
}

// Every record the live result shows, in runs of a page each
// (ReadRecordRun), where it shows the whole table or a view its record
// bitmap holds: a walk row by row looks its page up again for each record,
// through every layer of the dataset. The rows come in the walk's order
// (record ID order). Room for every row is taken at once, so the rows are
// never copied to grow. False, with no row taken, where runs cannot read
// the live result.
bool CollectRecordRuns(TZIXTable& live, TZIXSQLRecordsInHand& rows) {
  auto* cursor = dynamic_cast<TZIXLocalCursor*>(live.Handle());
  if (cursor == nullptr || live.Filtered() || !cursor->ReadsTableRuns()) return false;
  const TZIXRecordBitmap* sieve = nullptr;
  if (cursor->IsViewRestricted()) {
    sieve = SievingBitmap(*cursor, *cursor->TableData());
    if (sieve == nullptr) return false;
  }
  TZIXRecordRun run;
  bool reserved = false;
  while (cursor->ReadRecordRun(run)) {
    if (!reserved) rows.Records.reserve(size_t(std::max<int64_t>(cursor->GetRecordCount(), 0)) * rows.RecordSize);
    reserved = true;
    // A run's row is the record buffer up to and with the bookmark; the
    // bookmark's flag after it is cleared, as a read of the row leaves it.
    // The run's room is taken at once, uncleared, and what the sieve drops
    // given back after: one growth per run, not two per row.
    const size_t taken = std::min(run.RowSize, rows.RecordSize);
    const size_t cleared = rows.RecordSize - taken;
    const size_t start = rows.Records.size();
    rows.Records.resize(start + run.Rows.size() / run.RowSize * rows.RecordSize);
    size_t kept = start;
    for (size_t at = 0; at < run.Rows.size(); at += run.RowSize) {
      const uint8_t* row = run.Rows.data() + at;
      if (sieve != nullptr && !sieve->IsRecordVisible(LoadValue<TZIXPageItemID>(row + run.IDOffset))) continue;
      uint8_t* record = rows.Records.data() + kept;
      std::memcpy(record, row, taken);
      std::fill_n(record + taken, cleared, uint8_t(0));
      kept += rows.RecordSize;
    }
    rows.Records.resize(kept);
    run.Rows.clear();
  }
  return true;
}

}  // namespace

TZIXSQLRecordsInHand CollectRecords(TZIXTable& live) {
  TReadRun run(*live.Handle());
  TZIXSQLRecordsInHand rows;
  rows.RecordSize = size_t(live.Handle()->FRecordSize);
  if (CollectRecordRuns(live, rows)) return rows;
  for (live.First(); !live.Eof(); live.Next()) {
    const uint8_t* shown = live.GetActiveRecordBuffer();
    rows.Records.insert(rows.Records.end(), shown, shown + rows.RecordSize);
  }
  return rows;
}

const TToken* FindCommandToken(const TZIXLexer& lexer, int32_t from, bool topLevelOnly,
                               const std::function<bool(const TToken&)>& test) {
  const int32_t commandNo = lexer.CurrentCommandNo();
  if (commandNo < 0 || commandNo >= lexer.NumCommands()) return nullptr;
  const std::vector<TToken>& tokens = lexer.Commands()[size_t(commandNo)].Tokens;
  int32_t depth = 0;
  for (size_t i = size_t(std::max(from, 0)); i < tokens.size(); ++i) {
    const TToken& token = tokens[i];
    if ((depth == 0 || !topLevelOnly) && test(token)) return &token;
    if (token.TokenType == tktLeftParenthesis) ++depth;
    if (token.TokenType == tktRightParenthesis && depth > 0) --depth;
  }
  return nullptr;
}

const TToken* FindCommandWord(const TZIXLexer& lexer, int32_t from, TReservedWord word) {
  return FindCommandToken(lexer, from, true, [word](const TToken& token) { return IsReservedWord(token, word); });
}

TToken InternalQueryToken(TTokenType type, TReservedWord word, const std::u16string& text, const TToken& position) {
  TToken token;
  token.TokenType = type;
  token.ReservedWord = word;
  token.Text = text;
  token.LineNum = position.LineNum;
  token.ColumnNum = position.ColumnNum;
  return token;
}
