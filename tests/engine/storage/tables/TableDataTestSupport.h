// A table store for the tests of table data operations (and for bench/),
// standing where the database-file, in-memory and temporary stores will:
// records in an array, physical order by record ID, deletions, and B-tree
// indexes over an in-memory page store, kept in step with every change.
// TTableDataCursor is the small cursor the table operations are called
// with: buffer layout, index, filters, range, distinct and position.
//
// Use:
//   TArrayTableData table;
//   table.AddField("ID", aftInteger);
//   table.AddField("S", aftString, 12);
//   table.Layout();
//   int32_t byS = table.AddIndex({{"S", false, true}});   // object ID
//   TBytes record = table.NewRecord();  table.SetInt(record, 0, 7);
//   TZIXPageItemID id = table.Insert(record);
//   TTableDataCursor cursor(table);             // physical order, at BOF
//   cursor.SetIndex(byS);  cursor.SetFilter(u"S < 'm'");
//   while (cursor.GetRecordBuffer(grmNext) == grrOK) ...
//
// Record n has ID {n / RecordsPerPage, n % RecordsPerPage} and keeps it;
// a deleted record leaves its slot empty. Bit numbers of physical bitmaps
// count the records before a record, so a bitmap of every bit holds
// exactly the table's records (a store that is no database file may set
// them all unread). Every change advances the table state and commits.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/expr/ZIXExpressions.h"
#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/storage/tables/ZIXConstraintManager.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "engine/storage/tables/ZIXTableData.h"
#include "tests/engine/TestCursor.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"

class TArrayRecordManager : public TZIXBaseRecordManager {
 public:
  static constexpr int32_t RecordsPerPage = 8;

  static int64_t SlotOf(const TZIXPageItemID& id) { return int64_t(id.PageNo) * RecordsPerPage + id.PageItemNo; }
  static TZIXPageItemID IDOf(int64_t slot) {
    return {int32_t(slot / RecordsPerPage), uint16_t(slot % RecordsPerPage)};
  }

  void Empty(int32_t) override {
    Slots.clear();
    Changed();
  }
  bool AddRecord(int32_t, const uint8_t* recordBuffer, TZIXPageItemID& recordID) override {
    Slots.emplace_back(TBytes(recordBuffer, recordBuffer + FRecordBufferSize));
    recordID = IDOf(int64_t(Slots.size()) - 1);
    Changed();
    return true;
  }
  bool UpdateRecord(int32_t, const uint8_t* recordBuffer, const TZIXPageItemID& recordID) override {
    if (!IsLive(SlotOf(recordID))) return false;
    Slots[size_t(SlotOf(recordID))] = TBytes(recordBuffer, recordBuffer + FRecordBufferSize);
    Changed();
    return true;
  }
  bool DeleteRecord(int32_t, TZIXPageItemID& recordID) override {
    if (!IsLive(SlotOf(recordID))) return false;
    Slots[size_t(SlotOf(recordID))].reset();
    Changed();
    return true;
  }
  void GetRecordBuffer(int32_t, TZIXNavigationInfo& info) override {
    if (++ReadCount == FailAtRead) throw EZIXException(FailedReadError, "Injected read failure");
    const std::vector<int64_t>& live = Live();
    int64_t slot = SlotOf(info.RecordID);
    int64_t found = -1;
    if (info.GetRecordMode == grmCurrent) {
      found = IsLive(slot) && !info.FirstPosition && !info.LastPosition ? slot : -1;
      if (found == -1) {
        info.GetRecordResult = grrError;
        return;
      }
    } else if (info.GetRecordMode == grmNext && !info.LastPosition) {
      auto next = info.FirstPosition ? live.begin() : std::upper_bound(live.begin(), live.end(), slot);
      if (next != live.end()) found = *next;
    } else if (info.GetRecordMode == grmPrior && !info.FirstPosition) {
      auto after = info.LastPosition ? live.end() : std::lower_bound(live.begin(), live.end(), slot);
      if (after != live.begin()) found = *std::prev(after);
    }
    if (found == -1) {
      info.FirstPosition = info.GetRecordMode == grmPrior;
      info.LastPosition = info.GetRecordMode == grmNext;
      info.GetRecordResult = info.GetRecordMode == grmNext ? grrEOF : grrBOF;
      return;
    }
    std::memcpy(info.RecordBuffer, Slots[size_t(found)]->data(), size_t(FRecordBufferSize));
    info.RecordID = IDOf(found);
    info.FirstPosition = info.LastPosition = false;
    info.GetRecordResult = grrOK;
  }
  int32_t CompareRecordID(const TZIXPageItemID& a, const TZIXPageItemID& b) override {
    int64_t slotA = SlotOf(a), slotB = SlotOf(b);
    return slotA < slotB ? -1 : slotA > slotB ? 1 : 0;
  }
  int64_t GetApproximateRecNo(int32_t, const TZIXPageItemID& recordID) override { return RankOf(recordID); }

  // The number of records before a record (its bit number).
  int64_t RankOf(const TZIXPageItemID& recordID) {
    const std::vector<int64_t>& live = Live();
    return std::lower_bound(live.begin(), live.end(), SlotOf(recordID)) - live.begin();
  }
  TZIXPageItemID RecordAtRank(int64_t rank) { return IDOf(Live().at(size_t(rank))); }
  bool IsLive(int64_t slot) const { return slot >= 0 && size_t(slot) < Slots.size() && Slots[size_t(slot)]; }
  const std::vector<int64_t>& Live() {
    if (FLiveStale) {
      FLive.clear();
      for (size_t slot = 0; slot < Slots.size(); ++slot)
        if (Slots[slot]) FLive.push_back(int64_t(slot));
      FLiveStale = false;
    }
    return FLive;
  }

  std::vector<std::optional<TBytes>> Slots;
  int64_t ReadCount = 0;
  // The read of that number (counted by ReadCount) fails.
  int64_t FailAtRead = -1;
  static constexpr int32_t FailedReadError = 99001;

 private:
  void Changed() {
    FLiveStale = true;
    ++FTableState;
    FRecordCount = int64_t(Live().size());
  }
  std::vector<int64_t> FLive;
  bool FLiveStale = true;
};

class TArrayTableData;

// A cursor of the table operations: the table's memory record layout with
// the record ID after it as bookmark, no index (FIndexID -1) until one is
// set, standing before the first record.
class TTableDataCursor : public TZIXTestCursor {
 public:
  TTableDataCursor(TZIXStorageTableData& table, TZIXBaseSession& session);
  ~TTableDataCursor() override {
    FreeRecordBuffer(FKeyBuffer);
    FreeRecordBuffer(FRangeStartOwned);
    FreeRecordBuffer(FRangeEndOwned);
  }

  TZIXGetRecordResult GetRecordBuffer(TZIXGetRecordMode mode) override;
  int64_t GetRecordCount() override;
  void SetRecNo(int64_t value) override;
  int64_t GetRecNo() override;

  void SetIndex(int32_t indexID) {
    FIndexID = CurrentIndexID = indexID;
    DisableRecordBitmap();
  }
  // A filter of the expression grammar over this cursor's fields.
  void SetFilter(const std::u16string& text, bool caseInsensitive = false) {
    FFilterExpression = MakeOwned<TZIXExpression>();
    FFilterExpression->ParseForFilter(this, text, caseInsensitive, false);
    DisableRecordBitmap();
  }
  // A range on the current index over buffers this cursor keeps.
  void SetRange(const TBytes* start, int32_t startCount, bool startExclusive, const TBytes* end, int32_t endCount,
                bool endExclusive) {
    FRangeStartOwned = CopyOrNil(start, FRangeStartOwned);
    FRangeEndOwned = CopyOrNil(end, FRangeEndOwned);
    ApplyRange(FRangeStartOwned, FRangeEndOwned, startCount, endCount, startExclusive, endExclusive);
    DisableRecordBitmap();
  }
  void SetDistinct(int32_t fieldCount) {
    FDistinctFieldCount = fieldCount;
    DisableRecordBitmap();
  }
  void SetKey(const TBytes& key, int32_t fieldCount) {
    std::memcpy(FKeyBuffer, key.data(), key.size());
    FKeyFieldCount = fieldCount;
  }
  void Stand(bool first) {
    FirstPosition = first;
    LastPosition = !first;
  }
  // Writes text into a BLOB field of the current buffer through the
  // table's stream, as closing a written stream does.
  void WriteBLOB(int32_t fieldNo, const std::string& text, bool toInsert);
  // The field's text read through the table's stream; "<null>" for NULL.
  std::string ReadBLOB(int32_t fieldNo);

  TZIXStorageTableData& FTable;

 private:
  uint8_t* CopyOrNil(const TBytes* source, uint8_t* old) {
    FreeRecordBuffer(old);
    if (source == nullptr) return nullptr;
    uint8_t* copy = AllocateRecordBuffer();
    std::memcpy(copy, source->data(), source->size());
    return copy;
  }
  uint8_t* FRangeStartOwned = nullptr;
  uint8_t* FRangeEndOwned = nullptr;
};

class TArrayTableData : public TZIXStorageTableData, public TTestRecordMaker {
 public:
  static constexpr int32_t Session = 0;
  static constexpr int32_t InternalSession = -2;

  explicit TArrayTableData(uint16_t pageDataSize = 1024, TZIXDatabaseData* databaseData = nullptr)
      : TZIXStorageTableData(databaseData), Pages(pageDataSize), TemporaryPages(pageDataSize), FSession(Session) {
    FTableName = "T";
    FPageManager = &Pages;
    FRecordManager = std::make_unique<TArrayRecordManager>();
    FFieldManager = MakeOwned<TZIXBaseFieldManager>(this);
    FIndexManager = MakeOwned<TZIXBaseIndexManager>(this, &TemporaryPages);
    FConstraintManager = MakeOwned<TZIXBaseConstraintManager>(this);
    FSavedOpener = TableCursorOpener;
    TableCursorOpener = &OpenCursor;
  }
  ~TArrayTableData() override {
    TableCursorOpener = FSavedOpener;
    FIndexManager.reset();  // its indexes still read their pages
  }

  TArrayRecordManager& Records() { return static_cast<TArrayRecordManager&>(*FRecordManager); }
  TZIXFieldDefs& FieldDefs() override { return FFieldManager->FFieldDefs.Edit(); }
  TZIXBaseSession& Session0() { return FSession; }

  void Layout() {
    FFieldManager->RecalcFieldOffsets();
    FFieldManager->InitLastAutoIncValues();
    Records().FRecordBufferSize = FieldDefs().GetMemoryRecordBufferSize();
  }

  using TZIXStorageTableData::AddIndex;
  // A new index over the records stored so far; its object ID.
  int32_t AddIndex(const std::vector<TIndexColumnSpec>& columns, bool unique = false) {
    std::unique_ptr<TZIXIndexDef> indexDef = MakeIndexDef(columns);
    indexDef->FName = "IDX" + std::to_string(FIndexManager->FIndexDefs->GetCount());
    indexDef->FUnique = unique;
    TTableDataCursor cursor(*this, FSession);
    int32_t indexID = FIndexManager->CreateIndex(&cursor, *indexDef);
    Pages.ApplyChanges(Session);
    return indexID;
  }

  TZIXPageItemID Insert(const TBytes& record) {
    TZIXPageItemID id{0, 0};
    Records().AddRecord(Session, record.data(), id);
    TTableDataCursor cursor(*this, FSession);
    Stand(cursor, id);
    FIndexManager->InsertRecord(cursor);
    Pages.ApplyChanges(Session);
    return id;
  }
  void Delete(const TZIXPageItemID& recordID) {
    TTableDataCursor cursor(*this, FSession);
    Stand(cursor, recordID);
    FIndexManager->DeleteRecord(cursor);
    TZIXPageItemID id = recordID;
    Records().DeleteRecord(Session, id);
    Pages.ApplyChanges(Session);
  }
  const TBytes& Record(const TZIXPageItemID& recordID) {
    return *Records().Slots.at(size_t(TArrayRecordManager::SlotOf(recordID)));
  }
  TZIXBTreeRecordIndex& Index(int32_t indexID) { return static_cast<TZIXBTreeRecordIndex&>(*OpenIndex(indexID)); }

  // The store's part.
  int32_t GetNewObjectID() override {
    return DatabaseData() != nullptr ? TZIXStorageTableData::GetNewObjectID() : ++FLastObjectID;
  }
  int64_t InternalGetRecordCount(TZIXCursor&) override { return Records().FRecordCount; }
  void InternalSetRecNo(TZIXCursor& cursor, int64_t recNo) override {
    cursor.CurrentRecordID = Records().RecordAtRank(recNo - 1);
  }
  int64_t InternalGetRecNo(TZIXCursor& cursor) override { return Records().RankOf(cursor.CurrentRecordID) + 1; }
  int64_t GetBitmapRecordCount(int32_t) override { return Records().FRecordCount; }
  int64_t GetBitmapRecNoByRecordID(const TZIXPageItemID& recordID) override { return Records().RankOf(recordID); }
  TZIXPageItemID GetRecordIDByBitmapRecNo(int64_t recordNo) override { return Records().RecordAtRank(recordNo); }

  TMemoryPageStore Pages;
  TMemoryPageStore TemporaryPages;

 private:
  void Stand(TTableDataCursor& cursor, const TZIXPageItemID& id) {
    cursor.CurrentRecordID = id;
    cursor.FirstPosition = cursor.LastPosition = false;
    const TBytes& record = Record(id);
    std::memcpy(cursor.FCurrentRecordBuffer, record.data(), record.size());
  }

  static std::unique_ptr<TZIXCursor> OpenCursor(TZIXCursor& cursor, TZIXTableData& tableData) {
    return std::make_unique<TTableDataCursor>(static_cast<TArrayTableData&>(tableData), *cursor.FSession);
  }

  TZIXTestSession FSession;
  int32_t FLastObjectID = 100;
  TZIXTableCursorOpener FSavedOpener = nullptr;
};

inline TTableDataCursor::TTableDataCursor(TZIXStorageTableData& table, TZIXBaseSession& session)
    : TZIXTestCursor(session, table.FTableName), FTable(table) {
  FFieldDefs.Edit().Assign(*table.GetFieldDefs());
  Open();
  // The bookmark (record ID) follows the memory record.
  FBookmarkOffset = FRecordSize;
  FRecordBufferSize = FRecordSize + int32_t(sizeof(TZIXPageItemID));
  FKeyBufferSize = FRecordSize;
  FreeRecordBuffer(FCurrentRecordBuffer);
  FCurrentRecordBuffer = AllocateRecordBuffer();
  FKeyBuffer = AllocateRecordBuffer();
  FRecordBitmap = std::make_unique<TZIXRecordBitmap>(&table);
  FIndexPositionCache = std::make_unique<TZIXIndexPositionCache>();
}

inline TZIXGetRecordResult TTableDataCursor::GetRecordBuffer(TZIXGetRecordMode mode) {
  return FTable.GetRecordBuffer(*this, mode);
}
inline int64_t TTableDataCursor::GetRecordCount() { return FTable.GetRecordCount(*this); }
inline void TTableDataCursor::SetRecNo(int64_t value) { FTable.SetRecNo(*this, value); }
inline int64_t TTableDataCursor::GetRecNo() { return FTable.GetRecNo(*this); }

inline void TTableDataCursor::WriteBLOB(int32_t fieldNo, const std::string& text, bool toInsert) {
  std::unique_ptr<TZIXStream> stream = FTable.InternalCreateBlobStream(*this, toInsert, fieldNo, bomWrite);
  if (!text.empty()) stream->Write(text.data(), int64_t(text.size()));
  stream->SetModified(true);
  FTable.WriteBLOBFieldToRecordBuffer(*this, fieldNo, *stream);
}
inline std::string TTableDataCursor::ReadBLOB(int32_t fieldNo) {
  if (CheckNullFlag(fieldNo, FCurrentRecordBuffer)) return "<null>";
  std::unique_ptr<TZIXStream> stream = FTable.InternalCreateBlobStream(*this, false, fieldNo, bomRead);
  std::string text(size_t(stream->GetSize()), '\0');
  stream->SetPosition(0);
  stream->Read(text.data(), int64_t(text.size()));
  return text;
}
