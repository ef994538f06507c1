// The "MEMORY" database and its tables, driven through the storage-level
// cursor as the dataset layer will drive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/tables/ZIXMemoryTables.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/tables/TableDataTestSupport.h"

namespace {

// Tests the in-memory tables of the "MEMORY" database by driving a three-column table through a
// storage-level cursor: inserts, reads, posted and failed edits, deletes, memo blocks, indexes and
// record numbers. The fixture swaps the global cursor opener, creates the Notes table with a
// zlib-compressed memo and two indexes, and restores the opener in TearDown. Helpers fill the
// cursor's current buffer, write memos into it and post through InsertRecord and UpdateRecord, so
// each test takes the same path for every change. The field numbers are the positions of ID, N and
// NOTE in the order SetUp adds them.
constexpr int32_t FieldID = 0, FieldN = 1, FieldNote = 2;

// A table ID (unique index), N (index) and a compressed memo NOTE.
class MemoryTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous opener is saved so TearDown can restore it; while the fixture runs, cursors
    // opened through the global are TTableDataCursor objects on the session of the cursor passed
    // in.
    FSavedOpener = TableCursorOpener;
    TableCursorOpener = &OpenCursor;
    TZIXTestCursor creator(Session, "Notes");
    creator.AddField("ID", aftInteger);
    creator.AddField("N", aftInteger);
    TZIXFieldDef* note = creator.AddField("NOTE", aftMemo);
    // The memo is compressed with zlib at mode 6 and stored in blocks of 1000, so the long note in
    // AMemoLivesUntilAPostReplacesIt goes through compression rather than a trivial copy.
    note->FBLOBCompressionAlgorithm = acaZLIB;
    note->FBLOBCompressionMode = 6;
    note->FBLOBBlockSize = 1000;
    Table = static_cast<TZIXMemoryTableData*>(Database.FindOrCreateTableData(creator));
    Table->CreateTable(&creator, creator.FFieldDefs.Edit(), *creator.FIndexDefs, creator.FConstraintDefs.Edit());
    // ByID is unique and ByN allows duplicates; their object IDs are what the tests hand to
    // SetIndex.
    ByID = AddIndex("ID", true);
    ByN = AddIndex("N", false);
    // The maker is built from the table's field defs after CreateTable, so the records it makes
    // use the same offsets as the cursor's buffers.
    Maker = std::make_unique<TDefsRecordMaker>(*Table->GetFieldDefs());
    Cursor = std::make_unique<TTableDataCursor>(*Table, Session);
  }

  void TearDown() override { TableCursorOpener = FSavedOpener; }

  static std::unique_ptr<TZIXCursor> OpenCursor(TZIXCursor& cursor, TZIXTableData& tableData) {
    // Only the session of the requesting cursor is used; the table data is cast down because every
    // table here is storage table data.
    return std::make_unique<TTableDataCursor>(static_cast<TZIXStorageTableData&>(tableData), *cursor.FSession);
  }

  // Stores the cursor's buffer over the record read last, as a post of an
  // edit does; editBufferMissing makes the index step fail.
  bool Update(bool editBufferMissing = false) {
    // The edit buffer points at the snapshot Read took, so UpdateRecord gets the record as it was
    // next to the changed current buffer; a null pointer is what makes the index step throw.
    Cursor->FEditRecordBuffer = editBufferMissing ? nullptr : EditCopy.data();
    try {
      bool updated = Table->UpdateRecord(*Cursor);
      // The pointer is cleared on both paths because it points into EditCopy, which the next Read
      // reassigns.
      Cursor->FEditRecordBuffer = nullptr;
      return updated;
    } catch (...) {
      Cursor->FEditRecordBuffer = nullptr;
      throw;
    }
  }

  int32_t AddIndex(const std::string& field, bool unique) {
    // Builds a one-field index named BY plus the field and returns the object ID of the last index
    // def, which assumes AddIndex appends the new def.
    std::unique_ptr<TZIXIndexDef> indexDef = MakeIndexDef({{field}});
    indexDef->FName = "BY" + field;
    indexDef->FUnique = unique;
    TTableDataCursor cursor(*Table, Session);
    Table->AddIndex(*indexDef, &cursor);
    return Table->GetIndexDefs()->GetDefAt(Table->GetIndexDefs()->GetCount() - 1)->FObjectID;
  }

  // Fills the cursor's buffer as a new record; a memo of nullopt stays NULL.
  void Fill(int32_t id, int32_t n) {
    // Only the maker's record size is copied, so any bytes of the cursor buffer beyond it keep
    // their old contents.
    TBytes record = Maker->NewRecord();
    Maker->SetInt(record, FieldID, id);
    Maker->SetInt(record, FieldN, n);
    std::memcpy(Cursor->FCurrentRecordBuffer, record.data(), record.size());
  }
  void WriteNote(const std::string& text, bool toInsert) { Cursor->WriteBLOB(FieldNote, text, toInsert); }
  std::string ReadNote() { return Cursor->ReadBLOB(FieldNote); }
  // An empty note writes no memo, so the NOTE field keeps whatever the new record left in it; the
  // returned ID is the one the insert leaves the cursor on.
  TZIXPageItemID Insert(int32_t id, int32_t n, const std::string& note = "") {
    Fill(id, n);
    if (!note.empty()) WriteNote(note, true);
    EXPECT_TRUE(Table->InsertRecord(*Cursor));
    return Cursor->CurrentRecordID;
  }
  int32_t Field(int32_t fieldNo) {
    // Reads a 32-bit integer at the field's offset in the current buffer, so it only makes sense
    // for ID and N.
    return LoadValue<int32_t>(Cursor->FCurrentRecordBuffer + Table->GetFieldDefs()->GetDef(fieldNo)->FMemoryOffset);
  }
  // Stands on the record and reads it.
  void Read(const TZIXPageItemID& recordID) {
    Cursor->CurrentRecordID = recordID;
    // Both boundary flags are cleared so grmCurrent reads the record at CurrentRecordID instead of
    // reporting a position before the first or after the last record.
    Cursor->FirstPosition = Cursor->LastPosition = false;
    ASSERT_EQ(Cursor->GetRecordBuffer(grmCurrent), grrOK);
    // The whole buffer, FRecordBufferSize bytes, is kept as the pre-edit image that Update passes
    // as the edit buffer.
    EditCopy.assign(Cursor->FCurrentRecordBuffer, Cursor->FCurrentRecordBuffer + Cursor->FRecordBufferSize);
  }
  // The IDs of a full pass in the cursor's order.
  std::vector<int32_t> Pass() {
    std::vector<int32_t> ids;
    // Stand(true) sets the cursor at the start so the first grmNext yields the first record of the
    // active order.
    Cursor->Stand(true);
    while (Cursor->GetRecordBuffer(grmNext) == grrOK) ids.push_back(Field(FieldID));
    return ids;
  }

  TZIXMemoryDatabaseData Database;
  TZIXTestSession Session{5};
  TZIXMemoryTableData* Table = nullptr;
  int32_t ByID = -1, ByN = -1;
  std::unique_ptr<TDefsRecordMaker> Maker;
  std::unique_ptr<TTableDataCursor> Cursor;
  TBytes EditCopy;
  TZIXTableCursorOpener FSavedOpener = nullptr;
};

TEST_F(MemoryTable, SlotsAndFlagsGrowInStepsOfAThousand) {
  Insert(0, 0);
  // Delete flags take one bit per slot: 1000 slots need 125 bytes, and the 1001st insert grows to
  // 2000 slots and 250 bytes.
  EXPECT_EQ(Table->Records().AllocatedRecordCount(), 1000);
  EXPECT_EQ(Table->Records().DeleteFlagBlockSize(), 125);
  for (int32_t id = 1; id < 1001; ++id) Insert(id, id % 7);
  EXPECT_EQ(Table->Records().AllocatedRecordCount(), 2000);
  EXPECT_EQ(Table->Records().DeleteFlagBlockSize(), 250);
  EXPECT_EQ(Table->Records().FRecordCount, 1001);
  EXPECT_EQ(Cursor->GetRecordCount(), 1001);
}

TEST_F(MemoryTable, RecordNumbersFollowDeletesAndAnEmptiedTableStartsAtSlotZero) {
  TZIXPageItemID first = Insert(1, 1), second = Insert(2, 2), third = Insert(3, 3);
  // Record numbers count from one over live records while PageNo is the slot, so once slot 0 is
  // deleted position 0 maps to slot 1 and the third record's position is 2.
  Read(first);
  ASSERT_TRUE(Table->DeleteRecord(*Cursor));
  EXPECT_EQ(Table->Records().FindRecord(0), 1);
  EXPECT_EQ(Table->InternalGetRecNo(*Cursor), 1) << "the cursor moved to the next record";
  EXPECT_EQ(Cursor->CurrentRecordID.PageNo, second.PageNo);
  EXPECT_EQ(Table->Records().GetTablePositionByRecordID(third.PageNo), 2);
  EXPECT_EQ(Pass(), (std::vector<int32_t>{2, 3}));
  Read(third);
  ASSERT_TRUE(Table->DeleteRecord(*Cursor));
  EXPECT_EQ(Cursor->CurrentRecordID.PageNo, second.PageNo) << "the last one moves to the prior one";
  // The cursor stands on the second record, now the only one left, so this delete empties the
  // table.
  ASSERT_TRUE(Table->DeleteRecord(*Cursor));
  EXPECT_TRUE(Cursor->FirstPosition) << "the only one leaves the cursor at its first position";
  EXPECT_EQ(Table->Records().FirstRecordID(), 0);
  EXPECT_EQ(Table->Records().LastRecordID(), 0);
  // With the table empty, the next insert reuses slot 0 rather than continuing after the freed
  // slots.
  EXPECT_EQ(Insert(9, 9).PageNo, 0);
  Read(Cursor->CurrentRecordID);
  EXPECT_EQ(Pass(), (std::vector<int32_t>{9}));
}

TEST_F(MemoryTable, AViewAfterDeletesCountsEverySlotInUse) {
  for (int32_t id = 0; id < 20; ++id) Insert(id, id % 3);
  // Each ID is found through the unique index with a one-field key; FindKey leaves the cursor on
  // the match, which DeleteRecord then removes.
  for (int32_t id : {0, 5, 6, 13}) {
    Cursor->SetIndex(ByID);
    TBytes key = Maker->NewRecord();
    Maker->SetInt(key, FieldID, id);
    Cursor->SetKey(key, 1);
    ASSERT_TRUE(Table->FindKey(*Cursor, scEqual));
    ASSERT_TRUE(Table->DeleteRecord(*Cursor));
  }
  Cursor->SetIndex(-1);
  // With IDs 0, 5, 6 and 13 gone, N = 1 matches IDs 1, 4, 7, 10, 16 and 19, six records; ID >= 0
  // matches the 16 that remain.
  Cursor->SetFilter(u"N = 1");
  std::vector<int32_t> expected;
  for (int32_t id = 0; id < 20; ++id)
    if (id % 3 == 1 && id != 13) expected.push_back(id);
  EXPECT_EQ(Cursor->GetRecordCount(), int64_t(expected.size()));
  EXPECT_EQ(Pass(), expected);
  Cursor->SetFilter(u"ID >= 0");
  EXPECT_EQ(Cursor->GetRecordCount(), 16);
}

TEST_F(MemoryTable, SetRecNoOutsideTheTableLeavesTheCursor) {
  for (int32_t id = 1; id <= 3; ++id) Insert(id, id);
  // Record numbers run 1 to 3 here, so 0 and 4 are outside the table and must leave the cursor on
  // record 2.
  Cursor->SetRecNo(2);
  ASSERT_EQ(Cursor->GetRecNo(), 2);
  for (int64_t recNo : {int64_t(0), int64_t(4)}) {
    Table->InternalSetRecNo(*Cursor, recNo);
    EXPECT_EQ(Table->InternalGetRecNo(*Cursor), 2) << recNo;
  }
}

TEST_F(MemoryTable, AnEmptyMemoIsNullAndHoldsNoBlock) {
  Fill(1, 1);
  // Writing an empty memo sets the field's null flag, and inserting that record creates no block.
  WriteNote("", true);
  EXPECT_TRUE(CheckNullFlag(FieldNote, Cursor->FCurrentRecordBuffer));
  ASSERT_TRUE(Table->InsertRecord(*Cursor));
  EXPECT_EQ(Table->BLOBs().Count(), 0u);
  Read(Cursor->CurrentRecordID);
  // The update is what stores the first block for this record.
  WriteNote("some text", false);
  ASSERT_TRUE(Update());
  ASSERT_EQ(Table->BLOBs().Count(), 1u);
  Read(Cursor->CurrentRecordID);
  EXPECT_EQ(ReadNote(), "some text");
}

TEST_F(MemoryTable, AMemoLivesUntilAPostReplacesIt) {
  const std::string stored = std::string(3000, 'x') + "stored";
  TZIXPageItemID first = Insert(1, 1, stored);
  Insert(2, 2, "other");
  ASSERT_EQ(Table->BLOBs().Count(), 2u);
  // The baseline is taken after both inserts, so later comparisons see only what edits, posts and
  // deletes allocate or free.
  const int64_t allocated = MemoryManager.TotalMemAllocated();

  // Edited, then cancelled.
  Read(first);
  WriteNote("edited", false);
  // Clearing the BLOB fields drops an unposted memo, as a cancel would; rereading must still give
  // the stored note.
  Table->ClearBLOBFieldsInRecordBuffer(Cursor->FCurrentRecordBuffer);
  Read(first);
  EXPECT_EQ(ReadNote(), stored);

  // Edited; the post fails in the index step.
  Read(first);
  WriteNote("edited again", false);
  // ID is changed to 7 alongside the memo; after the failed post neither change may reach the
  // stored record.
  StoreValue<int32_t>(Cursor->FCurrentRecordBuffer + Table->GetFieldDefs()->GetDef(FieldID)->FMemoryOffset, 7);
  EXPECT_THROW(Update(true), EZIXException);
  Table->ClearBLOBFieldsInRecordBuffer(Cursor->FCurrentRecordBuffer);
  Read(first);
  EXPECT_EQ(Field(FieldID), 1);
  EXPECT_EQ(ReadNote(), stored);
  EXPECT_EQ(Table->BLOBs().Count(), 2u);
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), allocated) << "the edits' blocks are freed";

  // Posted: the old block goes.
  uint32_t oldHandle = TZIXMemoryBLOBBlocks::FieldHandle(Cursor->FCurrentRecordBuffer, FieldNote,
                                                         *Table->GetFieldDefs()->GetDef(FieldNote));
  // The old handle is read from the buffer before the new note replaces it, so the post can be
  // checked to have removed that block.
  WriteNote("posted", false);
  ASSERT_TRUE(Update());
  EXPECT_FALSE(Table->BLOBs().Contains(oldHandle));
  EXPECT_EQ(Table->BLOBs().Count(), 2u);
  Read(first);
  EXPECT_EQ(ReadNote(), "posted");
  // The test expects less memory than the baseline once the short "posted" note replaces the
  // 3006-character one.
  EXPECT_LT(MemoryManager.TotalMemAllocated(), allocated);

  // A deleted record's block goes with it.
  ASSERT_TRUE(Table->DeleteRecord(*Cursor));
  EXPECT_EQ(Table->BLOBs().Count(), 1u);
}

TEST_F(MemoryTable, AForeignOrStaleHandleIsRefusedAndStoresNothing) {
  TZIXPageItemID first = Insert(1, 1, "kept");
  const TZIXFieldDef& note = *Table->GetFieldDefs()->GetDef(FieldNote);
  uint32_t handle = TZIXMemoryBLOBBlocks::FieldHandle(Cursor->FCurrentRecordBuffer, FieldNote, note);
  // Handles near the real one and the all-ones value must all be refused by both insert and clear,
  // with no record added.
  for (uint32_t forged : {handle + 1, handle + 1000, 0xFFFFFFFFu}) {
    Fill(50, 50);
    StoreValue<uint32_t>(Cursor->FCurrentRecordBuffer + note.FMemoryOffset, forged);
    SetNullFlag(false, FieldNote, Cursor->FCurrentRecordBuffer);
    EXPECT_EQ(NativeErrorOf([&] { Table->InsertRecord(*Cursor); }), 10560) << forged;
    EXPECT_EQ(NativeErrorOf([&] { Table->ClearBLOBFieldInRecordBuffer(Cursor->FCurrentRecordBuffer, FieldNote); }),
              10561);
  }
  EXPECT_EQ(Table->Records().FRecordCount, 1);
  // A stale one: the record's block after the record went.
  Read(first);
  // Only FRecordSize bytes are kept, enough to restore the record, including its memo handle,
  // after the delete frees its block.
  std::vector<uint8_t> copy(Cursor->FCurrentRecordBuffer, Cursor->FCurrentRecordBuffer + Cursor->FRecordSize);
  ASSERT_TRUE(Table->DeleteRecord(*Cursor));
  std::memcpy(Cursor->FCurrentRecordBuffer, copy.data(), copy.size());
  EXPECT_EQ(NativeErrorOf([&] { Table->InsertRecord(*Cursor); }), 10560);
  EXPECT_EQ(Table->Records().FRecordCount, 0);
}

TEST_F(MemoryTable, RandomChangesEqualAModelInEveryOrder) {
  struct TRow {
    int32_t N;
    std::string Note;
  };
  std::map<int32_t, TRow> model;
  std::map<int32_t, TZIXPageItemID> where;
  // A fixed seed makes each run take the same 20000 steps.
  std::mt19937 random(25);
  auto pick = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
  // One note in four is empty and so stays NULL in the table.
  auto noteOf = [&](int32_t id) { return pick(0, 3) == 0 ? std::string() : "note " + std::to_string(id * 7 + pick(0, 9)); };
  int32_t lastID = 0;
  for (int32_t step = 0; step < 20000; ++step) {
    // Actions 0 to 4 insert, 5 to 7 update and 8 to 9 delete; an empty model always inserts.
    int32_t action = model.empty() ? 0 : pick(0, 9);
    if (action < 5) {
      int32_t id = ++lastID;
      TRow row{pick(0, 50), noteOf(id)};
      where[id] = Insert(id, row.N, row.Note);
      model[id] = row;
      continue;
    }
    // Picks the first live ID at or above a random one, wrapping to the smallest when the pick
    // lies past the last.
    auto it = model.lower_bound(pick(1, lastID));
    if (it == model.end()) it = model.begin();
    Read(where[it->first]);
    if (action < 8) {
      TRow row{pick(0, 50), noteOf(it->first)};
      StoreValue<int32_t>(Cursor->FCurrentRecordBuffer + Table->GetFieldDefs()->GetDef(FieldN)->FMemoryOffset, row.N);
      WriteNote(row.Note, false);
      ASSERT_TRUE(Update());
      it->second = row;
    } else {
      ASSERT_TRUE(Table->DeleteRecord(*Cursor));
      where.erase(it->first);
      model.erase(it);
    }
    // Checks run after steps 4999, 9999, 14999 and 19999, four times in all.
    if (step % 5000 != 4999) continue;
    std::vector<int32_t> byID;
    std::vector<std::pair<int32_t, int32_t>> byN;
    for (const auto& [id, row] : model) {
      byID.push_back(id);
      byN.emplace_back(row.N, id);
    }
    // Pairs sort by N then ID, but only the N values are compared, so the order of records with
    // equal N is not checked.
    std::sort(byN.begin(), byN.end());
    Cursor->SetIndex(-1);
    ASSERT_EQ(Pass(), byID) << "physical order is insert order, as IDs ascend";
    Cursor->SetIndex(ByID);
    ASSERT_EQ(Pass(), byID);
    Cursor->SetIndex(ByN);
    std::vector<int32_t> ns;
    Cursor->Stand(true);
    while (Cursor->GetRecordBuffer(grmNext) == grrOK) {
      ns.push_back(Field(FieldN));
      // A NULL memo reads back as "<null>", which the model holds as an empty note.
      ASSERT_EQ(ReadNote(), model[Field(FieldID)].Note.empty() ? "<null>" : model[Field(FieldID)].Note);
    }
    std::vector<int32_t> expectedNs;
    for (const auto& [n, id] : byN) expectedNs.push_back(n);
    ASSERT_EQ(ns, expectedNs);
    Cursor->SetIndex(-1);
  }
  size_t notes = 0;
  for (const auto& [id, row] : model) notes += row.Note.empty() ? 0 : 1;
  // Every block must belong to a live record with a non-empty note, after all updates and deletes.
  EXPECT_EQ(Table->BLOBs().Count(), notes) << "no block outlives its record";
}

TEST_F(MemoryTable, EmptyingAndDeletingTheTableFreeEverything) {
  for (int32_t id = 1; id <= 10; ++id) Insert(id, id, "n" + std::to_string(id));
  // Emptying frees every block and record yet leaves the table usable, as the following insert
  // shows.
  Table->EmptyTable(Cursor.get());
  EXPECT_EQ(Table->BLOBs().Count(), 0u);
  EXPECT_EQ(Table->Records().FRecordCount, 0);
  EXPECT_EQ(Pass(), std::vector<int32_t>{});
  Insert(4, 4, "again");
  // The cursor holds a reference to the table data, so it is destroyed before DeleteTable removes
  // the table from the database.
  Cursor.reset();
  Table->DeleteTable(nullptr, false);
  EXPECT_EQ(Database.TableDataCount(), 0);
}

TEST(MemoryDatabase, SessionsHaveIDZeroObjectIDsCountFromOneAndForeignKeysAreRefused) {
  TZIXMemoryDatabaseData database;
  EXPECT_EQ(database.DatabaseName(), "MEMORY");
  TZIXTestSession session(9);
  database.ConnectSession(session);
  // Connecting a session to the memory database sets its session ID to 0.
  EXPECT_EQ(session.FSessionID, 0);
  EXPECT_EQ(database.GetNewObjectId(), 1);
  EXPECT_EQ(database.GetNewObjectId(), 2);
  EXPECT_EQ(database.GetNewObjectId(), 3);

  TZIXTestCursor creator(session, "T");
  creator.AddField("ID", aftInteger);
  // A constraint typed as a foreign key is enough for CreateTable to refuse the table with
  // ForeignKeyRefusedError.
  creator.FConstraintDefs.Edit().AddCheck()->FConstraintType = ctFK;
  auto* table = static_cast<TZIXMemoryTableData*>(database.FindOrCreateTableData(creator));
  EXPECT_EQ(NativeErrorOf([&] {
              table->CreateTable(&creator, creator.FFieldDefs.Edit(), *creator.FIndexDefs, creator.FConstraintDefs.Edit());
            }),
            TZIXMemoryTableData::ForeignKeyRefusedError);
  // A table with no fields is refused with NoFieldsOnCreateError.
  TZIXTestCursor empty(session, "E");
  auto* second = static_cast<TZIXMemoryTableData*>(database.FindOrCreateTableData(empty));
  EXPECT_EQ(NativeErrorOf([&] {
              second->CreateTable(&empty, empty.FFieldDefs.Edit(), *empty.FIndexDefs, empty.FConstraintDefs.Edit());
            }),
            TZIXMemoryTableData::NoFieldsOnCreateError);
  database.DisconnectSession(session);
}

}  // namespace
