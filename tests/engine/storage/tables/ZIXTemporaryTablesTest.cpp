// The "TEMP" database and its append-only tables, driven through the
// storage-level cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/tables/ZIXTemporaryTables.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/tables/TableDataTestSupport.h"
#include "tests/platform/os/PinnedEnvironment.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

// Field indexes in the creator's order: ID is added first and NOTE second, so GetDef(FieldID) and
// the null flag numbered FieldNote refer to those two fields.
constexpr int32_t FieldID = 0, FieldNote = 1;
// Bytes in a megabyte; the spilling tests pin the available memory to one MB so that 20000 records
// cannot all stay in memory.
constexpr int64_t MB = 1024 * 1024;

// A table of ID (indexed) and a memo NOTE in the TEMP database, with the
// free memory pinned and the files counted.
class TemporaryTable : public ::testing::Test {
 protected:
  // The default form gives NOTE the memo type and adds the BYID index, which the tests that call
  // SetIndex(ByID) rely on.
  void Create(bool disableTempFiles) { Create(disableTempFiles, aftMemo, true); }
  // The same with NOTE of another type, and without the index.
  void Create(bool disableTempFiles, TZIXAdvancedFieldType noteType, bool indexed) {
    // The global opener is swapped for OpenCursor and the old one is kept, so TearDown can restore
    // it for the next test.
    FSavedOpener = TableCursorOpener;
    TableCursorOpener = &OpenCursor;
    TZIXTestCursor creator(Session, "Scratch");
    // The flag travels on the creator cursor into FindOrCreateTableData and CreateTable;
    // WithTemporaryFilesDisabledNoFileIsMade checks its effect on the record pages and the BLOB
    // file.
    creator.FDisableTempFiles = disableTempFiles;
    creator.AddField("ID", aftInteger);
    TZIXFieldDef* note = creator.AddField("NOTE", noteType);
    // NOTE's BLOBs use zlib at mode 6 in blocks of 1000 bytes; these settings are made whatever
    // noteType is.
    note->FBLOBCompressionAlgorithm = acaZLIB;
    note->FBLOBCompressionMode = 6;
    note->FBLOBBlockSize = 1000;
    // The cast assumes the TEMP database makes a TZIXTemporaryTableData for every table it is
    // asked for.
    Table = static_cast<TZIXTemporaryTableData*>(Database->FindOrCreateTableData(creator));
    Table->CreateTable(&creator, creator.FFieldDefs.Edit(), *creator.FIndexDefs, creator.FConstraintDefs.Edit());
    // The test cursor is built over the created table for the session; every helper below reads
    // and writes its current record buffer.
    Cursor = std::make_unique<TTableDataCursor>(*Table, Session);
    if (!indexed) return;
    // Without an index ByID stays -1. With one, BYID is the only index, so definition 0 is the one
    // whose object ID SetIndex later takes.
    std::unique_ptr<TZIXIndexDef> byID = MakeIndexDef({{"ID"}});
    byID->FName = "BYID";
    Table->AddIndex(*byID, Cursor.get());
    ByID = Table->GetIndexDefs()->GetDefAt(0)->FObjectID;
  }
  void TearDown() override {
    // The cursor refers to a table owned by Database, so it is released first; then the global
    // opener gets its saved value back.
    Cursor.reset();
    Database.reset();
    TableCursorOpener = FSavedOpener;
  }
  // Replacement opener: it builds a storage-level cursor over the given table data in the asking
  // cursor's session. The cast assumes each table data passed here is a storage table.
  static std::unique_ptr<TZIXCursor> OpenCursor(TZIXCursor& cursor, TZIXTableData& tableData) {
    return std::make_unique<TTableDataCursor>(static_cast<TZIXStorageTableData&>(tableData), *cursor.FSession);
  }

  void Fill(int32_t id) {
    // The whole buffer is zeroed first, so fields other than ID start from zero and NOTE is null
    // until WriteNote sets it.
    std::memset(Cursor->FCurrentRecordBuffer, 0, size_t(Cursor->FRecordSize));
    SetNullFlag(true, FieldNote, Cursor->FCurrentRecordBuffer);
    StoreValue(Cursor->FCurrentRecordBuffer + Table->GetFieldDefs()->GetDef(FieldID)->FMemoryOffset, id);
  }
  // Each call appends a new entry to the BLOB file, and an empty text leaves NOTE null, as
  // TheLastBLOBEntryWinsAndAnEmptyOneIsNull shows.
  void WriteNote(const std::string& text) { Cursor->WriteBLOB(FieldNote, text, true); }
  // A null NOTE reads back as the text "<null>".
  std::string ReadNote() { return Cursor->ReadBLOB(FieldNote); }
  void Insert(int32_t id, const std::string& note = "") {
    Fill(id);
    // An empty note is never written, so the record keeps the null NOTE that Fill set. ASSERT_TRUE
    // inside this void helper ends only the helper, not the calling test.
    if (!note.empty()) WriteNote(note);
    ASSERT_TRUE(Table->InsertRecord(*Cursor));
  }
  int32_t ID() {
    // Reads ID from the same memory offset at which Fill stores it.
    return LoadValue<int32_t>(Cursor->FCurrentRecordBuffer + Table->GetFieldDefs()->GetDef(FieldID)->FMemoryOffset);
  }
  // The IDs of a pass, forward or backward, in the cursor's order.
  std::vector<int32_t> Pass(bool forward) {
    std::vector<int32_t> ids;
    // Stand sets the cursor at the end matching the direction, so a pass returns every record
    // whatever position came before. The loop stops at the first result other than grrOK.
    Cursor->Stand(forward);
    while (Cursor->GetRecordBuffer(forward ? grmNext : grmPrior) == grrOK) ids.push_back(ID());
    return ids;
  }

  // The two scopes install the pinned environment and the counting file system for the test's
  // life. They are declared before Database, so they are destroyed after it.
  TPinnedEnvironment Environment;
  TEnvironmentScope EnvironmentScope{Environment};
  TFaultyFileSystem Files;
  TFileSystemScope FileScope{Files};
  std::unique_ptr<TZIXTemporaryDatabaseData> Database = std::make_unique<TZIXTemporaryDatabaseData>();
  TZIXTestSession Session{0};
  // Owned by Database; null until Create runs.
  TZIXTemporaryTableData* Table = nullptr;
  int32_t ByID = -1;
  std::unique_ptr<TTableDataCursor> Cursor;
  TZIXTableCursorOpener FSavedOpener = nullptr;
};

TEST_F(TemporaryTable, RecordsAreAppendedOnlyAndNumberedFromOne) {
  Create(false);
  for (int32_t id = 0; id < 3; ++id) Insert(id * 10);
  // Record IDs count from 0, so TemporaryRecordID(2) is the third and last record. Clearing both
  // end flags makes the cursor stand on that record, so grmNext has to report the end.
  Cursor->CurrentRecordID = TemporaryRecordID(2);
  Cursor->FirstPosition = Cursor->LastPosition = false;
  EXPECT_EQ(Cursor->GetRecordBuffer(grmNext), grrEOF);
  EXPECT_EQ(TemporaryRecordNo(Cursor->CurrentRecordID), 2) << "the end keeps the ID";
  ASSERT_EQ(Cursor->GetRecordBuffer(grmCurrent), grrOK);
  // A temporary table only appends: update and delete are refused, and the count stays 3.
  EXPECT_FALSE(Table->UpdateRecord(*Cursor));
  EXPECT_FALSE(Table->DeleteRecord(*Cursor));
  EXPECT_EQ(Table->Records().FRecordCount, 3);
  // Record numbers count from 1. Both 0 and 1 land on record ID 0, which reports number 1.
  for (int64_t recNo : {int64_t(0), int64_t(1)}) {
    Table->InternalSetRecNo(*Cursor, recNo);
    EXPECT_EQ(TemporaryRecordNo(Cursor->CurrentRecordID), 0) << recNo;
    EXPECT_EQ(Table->InternalGetRecNo(*Cursor), 1);
  }
  // Pass calls Stand itself, so SetRecNo(3) only checks GetRecNo; the backward pass then lists the
  // inserts in reverse.
  Cursor->SetRecNo(3);
  EXPECT_EQ(Cursor->GetRecNo(), 3);
  EXPECT_EQ(Pass(false), (std::vector<int32_t>{20, 10, 0}));
}

TEST_F(TemporaryTable, TheLastBLOBEntryWinsAndAnEmptyOneIsNull) {
  Create(false);
  Fill(1);
  // Writing twice before the insert grows the BLOB file; only the later entry belongs to the
  // record.
  WriteNote("first value");
  const int64_t afterFirst = Table->BLOBFile()->Size();
  WriteNote("second value");
  EXPECT_GT(Table->BLOBFile()->Size(), afterFirst) << "a new entry is appended";
  ASSERT_TRUE(Table->InsertRecord(*Cursor));
  Fill(2);
  WriteNote("");
  EXPECT_TRUE(CheckNullFlag(FieldNote, Cursor->FCurrentRecordBuffer));
  ASSERT_TRUE(Table->InsertRecord(*Cursor));
  Cursor->SetRecNo(1);
  ASSERT_EQ(Cursor->GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(ReadNote(), "second value");
  Cursor->SetRecNo(2);
  ASSERT_EQ(Cursor->GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(ReadNote(), "<null>");
}

TEST_F(TemporaryTable, AfterEmptyingBLOBsAreStoredAgain) {
  Create(false);
  Insert(1, "before");
  // After EmptyTable no record is left. The insert that follows must still store and read back its
  // BLOB, at record number 1.
  Table->EmptyTable(Cursor.get());
  EXPECT_EQ(Table->Records().FRecordCount, 0);
  EXPECT_EQ(Pass(true), std::vector<int32_t>{});
  Insert(2, "after");
  Cursor->SetRecNo(1);
  ASSERT_EQ(Cursor->GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(ID(), 2);
  EXPECT_EQ(ReadNote(), "after");
}

TEST_F(TemporaryTable, SpilledRecordsReadBackInEveryOrder) {
  Environment.SetAvailableMemory(uint64_t(1 * MB));  // a few thousand records in memory
  Create(false);
  const int32_t count = 20000;
  // IDs are inserted in descending order (19999 down to 0), so physical order and index order are
  // opposite and the two passes differ.
  for (int32_t n = 0; n < count; ++n) Insert(count - 1 - n);
  EXPECT_TRUE(Table->Records().HasTempPageFile());
  std::vector<int32_t> physical(count), ascending(count);
  for (int32_t n = 0; n < count; ++n) {
    physical[size_t(n)] = count - 1 - n;
    ascending[size_t(n)] = n;
  }
  EXPECT_EQ(Pass(true), physical);
  Cursor->SetIndex(ByID);
  EXPECT_EQ(Pass(true), ascending);
  // The count is read while the BYID index is active.
  EXPECT_EQ(Cursor->GetRecordCount(), count);
}

TEST_F(TemporaryTable, WithTemporaryFilesDisabledNoFileIsMade) {
  Environment.SetAvailableMemory(uint64_t(1 * MB));
  Create(true);
  // Every thousandth record gets a 5000-byte note: 20 notes and 100000 bytes of BLOB data.
  // Files.Opens() counts the files opened through the counting file system, which must stay at
  // zero.
  for (int32_t n = 0; n < 20000; ++n) Insert(n, n % 1000 == 0 ? std::string(5000, 'z') : "");
  EXPECT_FALSE(Table->Records().HasTempPageFile());
  EXPECT_FALSE(Table->Pages()->HasTempPageFile());
  EXPECT_TRUE(Table->BLOBFile()->InMemory());
  EXPECT_EQ(Files.Opens(), 0);
  Cursor->SetIndex(ByID);
  EXPECT_EQ(Cursor->GetRecordCount(), 20000);
}

TEST_F(TemporaryTable, ShutdownFreesEveryTableWithoutRaising) {
  Create(false);
  for (int32_t n = 0; n < 50; ++n) Insert(n, "note");
  TZIXTestCursor other(Session, "Other");
  // Two table data objects exist: Scratch, with records and BLOBs, and Other, which is only found.
  // Database.reset must free both without raising.
  Database->FindOrCreateTableData(other);  // never created: no managers
  EXPECT_EQ(Database->TableDataCount(), 2);
  Cursor.reset();
  EXPECT_NO_THROW(Database.reset());
}

// A run of record images goes in one step only into a table that keeps
// nothing else per record; an index, an auto-increment or a BLOB field
// refuses it, and nothing is appended then.
struct TRunCase {
  const char* Name;
  TZIXAdvancedFieldType NoteType;
  bool Indexed;
  // InOneStep is the result AppendRecords is expected to return. When it is false, the record
  // count must stay 0.
  bool InOneStep;
};

class TemporaryTableRuns : public TemporaryTable, public ::testing::WithParamInterface<TRunCase> {};

// Each image is a full record buffer that Fill built, concatenated in the order 30, 10, 20.
TEST_P(TemporaryTableRuns, AppendInOneStepOnlyWhereNothingElseIsKeptPerRecord) {
  const TRunCase& c = GetParam();
  Create(false, c.NoteType, c.Indexed);
  const size_t imageSize = size_t(Cursor->FRecordBufferSize);
  std::vector<uint8_t> images;
  for (int32_t id : {30, 10, 20}) {
    Fill(id);
    images.insert(images.end(), Cursor->FCurrentRecordBuffer, Cursor->FCurrentRecordBuffer + imageSize);
  }
  EXPECT_EQ(Table->AppendRecords(*Cursor, images.data(), 3, imageSize), c.InOneStep);
  if (!c.InOneStep) {
    EXPECT_EQ(Table->Records().FRecordCount, 0);
    return;
  }
  EXPECT_EQ(Table->Records().FRecordCount, 3);
  // After a successful append the cursor stands on the last appended record, ID 2.
  EXPECT_EQ(Cursor->CurrentRecordID, TemporaryRecordID(2)) << "the cursor stands on the last";
  EXPECT_EQ(Pass(true), (std::vector<int32_t>{30, 10, 20}));
  // A count of zero succeeds and adds nothing. Starting one image in and taking two images appends
  // 10 and 20, so the backward pass reads 20, 10, 20, 10, 30.
  EXPECT_TRUE(Table->AppendRecords(*Cursor, images.data(), 0, imageSize));
  EXPECT_TRUE(Table->AppendRecords(*Cursor, images.data() + imageSize, 2, imageSize));
  EXPECT_EQ(Pass(false), (std::vector<int32_t>{20, 10, 20, 10, 30}));
}

// Only the plain case (integer NOTE, no index) appends in one step. The index, the auto-increment
// NOTE and the memo NOTE each refuse it. Name becomes the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Tables, TemporaryTableRuns,
                         ::testing::Values(TRunCase{"plain", aftInteger, false, true},
                                           TRunCase{"indexed", aftInteger, true, false},
                                           TRunCase{"autoincrement", aftAutoInc, false, false},
                                           TRunCase{"memo", aftMemo, false, false}),
                         [](const ::testing::TestParamInfo<TRunCase>& info) { return std::string(info.param.Name); });

// TEMP hands out object IDs from 1, one higher on each call. A creator with no fields must make
// CreateTable raise NoFieldsOnCreateError, which NativeErrorOf captures as a code.
TEST(TemporaryDatabase, NumbersFromOneAndRefusesATableWithoutFields) {
  TZIXTemporaryDatabaseData database;
  EXPECT_EQ(database.DatabaseName(), "TEMP");
  EXPECT_EQ(database.GetNewObjectId(), 1);
  EXPECT_EQ(database.GetNewObjectId(), 2);
  TZIXTestSession session(0);
  TZIXTestCursor creator(session, "E");
  auto* table = static_cast<TZIXTemporaryTableData*>(database.FindOrCreateTableData(creator));
  EXPECT_EQ(NativeErrorOf([&] {
              table->CreateTable(&creator, creator.FFieldDefs.Edit(), *creator.FIndexDefs, creator.FConstraintDefs.Edit());
            }),
            TZIXTemporaryTableData::NoFieldsOnCreateError);
}

}  // namespace
