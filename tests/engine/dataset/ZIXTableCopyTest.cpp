// Copying a table's records, on real database files: the record copy with
// its progress reports, its stop, its passing over records that cannot be
// read and its matching of restructured fields; the events' wait dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/dataset/ZIXDlgWait.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/storage/file/ZIXDiskHeader.h"
#include "tests/engine/dataset/DataSetTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/dataset/WaitDialogRecorder.h"
#include "tests/platform/db/VectorDataSet.h"
#include "tests/support/FaultyFileSystem.h"

namespace table_copy_test {

// One row as the tests compare it: ID, NAME, DATA (a BLOB, as text).
using TRow = std::tuple<int32_t, std::u16string, std::string>;

// Each id gets a fixed non-ASCII prefix followed by its decimal digits, so every name is distinct
// and every copy also carries wide text.
std::u16string NameOf(int32_t id) { return u"\u0646\u0627\u0645 " + AnsiToWide(std::to_string(id)); }
// Ids divisible by 3 get no data, which CreateRowsTable leaves null. Every other id gets id % 7 +
// 1 copies of the letter 'a' + id % 26. For example, id 5 gives "ffffff" and id 6 gives nothing.
std::string DataOf(int32_t id) { return id % 3 == 0 ? std::string() : std::string(size_t(id % 7 + 1), char('a' + id % 26)); }

// This is the row a table filled by CreateRowsTable should read back for id, in the tuple form
// that RowsOf builds. An empty DATA string stands for the BLOB that was never set.
TRow ModelRow(int32_t id) { return {id, NameOf(id), DataOf(id)}; }

// Rows come out in ascending id order. Because tuples order by ID first, this matches the sorted
// output of RowsOf.
std::vector<TRow> ModelRows(int32_t first, int32_t last) {
  std::vector<TRow> rows;
  for (int32_t id = first; id <= last; ++id) rows.push_back(ModelRow(id));
  return rows;
}

// A table component on databaseName, closed.
std::unique_ptr<TZIXTable> NewTable(const std::string& databaseName, const std::string& tableName) {
  // Only the database and table names are set here. Nothing touches a file until CreateTable or
  // Open is called.
  auto table = std::make_unique<TZIXTable>();
  table->SetDatabaseName(databaseName);
  table->SetTableName(tableName);
  return table;
}

// (ID integer, NAME wide string 30, DATA BLOB) with a unique index on ID,
// holding rows 1 to count, written in one transaction when the database
// has a component.
std::unique_ptr<TZIXTable> CreateRowsTable(const std::string& databaseName, const std::string& tableName,
                                           int32_t count, TZIXDatabase* database = nullptr) {
  // The definitions go through FieldDefs and IndexDefs, the framework's generic definitions, and
  // CreateTable turns them into the engine's table.
  std::unique_ptr<TZIXTable> table = NewTable(databaseName, tableName);
  table->FieldDefs().Add(u"ID", ftInteger);
  table->FieldDefs().Add(u"NAME", ftWideString, 30);
  table->FieldDefs().Add(u"DATA", ftBlob);
  table->IndexDefs().Add(u"BYID", u"ID", ixUnique);
  table->CreateTable();
  // The transaction starts before Open, so all the appends reach the file in one commit. Without
  // it, each record would be a commit of its own, which is slow for long runs. Memory tables pass
  // no database and take this path without a transaction.
  if (database != nullptr) database->StartTransaction();
  table->Open();
  for (int32_t id = 1; id <= count; ++id) {
    table->Append();
    table->FieldByName(u"ID")->SetAsInteger(id);
    table->FieldByName(u"NAME")->SetAsString(NameOf(id));
    std::string data = DataOf(id);
    // An empty DataOf result leaves DATA unset, so ids divisible by 3 keep a null BLOB.
    if (!data.empty()) table->FieldByName(u"DATA")->SetAsBytes(TBytes(data.begin(), data.end()));
    table->Post();
  }
  table->Close();
  // The commit comes after Close, so it covers every posted record of the loop.
  if (database != nullptr) database->Commit();
  return table;
}

// Used on open and closed datasets alike: it opens when needed and closes again only if the
// dataset was closed on entry, so the caller's active state is kept.
std::vector<TRow> RowsOf(TDataSet& table) {
  bool wasActive = table.Active();
  table.Open();
  std::vector<TRow> rows;
  // DATA is found by FindField rather than FieldByName, so datasets without it, such as
  // VectorRows, read as empty data instead of raising.
  TField* data = table.FindField(u"DATA");
  for (table.First(); !table.Eof(); table.Next()) {
    TBytes bytes = data != nullptr ? data->AsBytes() : TBytes();
    rows.emplace_back(table.FieldByName(u"ID")->AsInteger(), table.FieldByName(u"NAME")->AsString(),
                      std::string(bytes.begin(), bytes.end()));
  }
  if (!wasActive) table.Close();
  // The sort by ID makes comparisons independent of the order in which the dataset's index or file
  // returns the rows.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The records after which a copy of recordCount records reports progress
// from 0 to 100, with the percentage of each report.
std::vector<std::pair<int32_t, int32_t>> ExpectedReports(int32_t recordCount) {
  // For example, 150 records give step 2, so a report follows records 1, 3, … 149 (75 reports).
  // The first is round(100/150) = 1 percent and the last is round(14900/150) = 99. With 7 records,
  // every record reports and the last gives 100. With 100000 records, step is 1001 and the cap
  // makes it every 30th record.
  int64_t step = recordCount / 100 + 1;
  int64_t every = std::min<int64_t>(step, 30);
  std::vector<std::pair<int32_t, int32_t>> reports;
  for (int32_t record = 1; record <= recordCount; ++record)
    if ((record - 1) % every == 0)
      reports.emplace_back(record, int32_t(std::llround(record * 100.0 / recordCount)));
  return reports;
}

// Db supplies the "DSDB" database, its component Db.Database and the folder Db.Folder that the
// tests create files in.
class ZIXTableCopyTest : public ::testing::Test {
 protected:
  TDataSetFixture Db;
};

}  // namespace table_copy_test

using namespace table_copy_test;

TEST_F(ZIXTableCopyTest, ProgressIsReportedAfterRecordsOneThenEveryStepAndTheCopyIsComplete) {
  struct TCase {
    int32_t Records;
    bool InMemory;
  };
  // Each record copied into a file is a commit of its own: the long runs
  // go to memory.
  for (const TCase& c : std::vector<TCase>{{1000, true}, {100000, true}, {7, false}, {150, false}}) {
    SCOPED_TRACE(c.Records);
    const std::string source = "SRC" + std::to_string(c.Records);
    const std::string databaseName = c.InMemory ? ZIXMemoryDatabaseName : "DSDB";
    std::unique_ptr<TZIXTable> table =
        CreateRowsTable(databaseName, source, c.Records, c.InMemory ? nullptr : Db.Database.get());
    std::vector<std::pair<int32_t, int32_t>> reports;
    std::string log;
    bool continueCopy = true;
    // The lambda turns the source's cursor position into the count copied, so each report can be
    // paired with ExpectedReports. For example, standing on RecNo 4 means three records are done.
    table->OnCopyProgress = [&](TDataSet& sender, int32_t percentDone, bool&) {
      // The source stands on the next record to copy, or on the last.
      int32_t copied = sender.Eof() ? c.Records : sender.RecNo() - 1;
      reports.emplace_back(copied, percentDone);
    };
    // A fourth argument of ZIXMemoryDatabaseName puts the copy beside a memory source. An empty
    // string keeps it in the source's own database.
    EXPECT_TRUE(table->CopyTable(source + "_COPY", log, continueCopy, c.InMemory ? ZIXMemoryDatabaseName : "", u"",
                                 false, false, true, 0, 100));
    EXPECT_EQ(log, "");
    // This checks both when reports come and the rounded percentage of each.
    EXPECT_EQ(reports, ExpectedReports(c.Records));
    std::unique_ptr<TZIXTable> copy = NewTable(databaseName, source + "_COPY");
    copy->Open();
    EXPECT_EQ(copy->RecordCount(), c.Records);
    copy->Close();
    // Full row comparison is limited to the small runs. The 100000-record run is checked by its
    // count alone.
    if (c.Records < 2000) {
      EXPECT_EQ(RowsOf(*copy), ModelRows(1, c.Records));
    }
    // Memory tables are dropped at the end of each run. A copy onto a memory table that already
    // exists is refused, as a later test shows.
    if (c.InMemory) {
      copy->DeleteTable();
      table->DeleteTable();
    }
  }
}

namespace table_copy_test {

// Rows whose keys are in Unreadable cannot be reached, as records of a
// damaged page: moving onto one raises, and so does asking for one by
// number.
class TUnreadableRowsDataSet : public TVectorDataSet {
 public:
  using TVectorDataSet::TVectorDataSet;
  // These are keys of Table().Rows. A row whose key is here fails both on the way forward and when
  // asked for by record number.
  std::set<int32_t> Unreadable;

  void SetRecNo(int32_t value) override {
    auto row = Table().Rows.begin();
    // Walks the rows map in key order to the value-th row, counting from one. A number that lands
    // on an unreadable key raises the same page error that GetRecord raises.
    for (int32_t number = 1; number < value && row != Table().Rows.end(); ++number) ++row;
    if (row == Table().Rows.end() || Unreadable.count(row->first) > 0)
      throw EZIXException(30446, "Decrypt page error. Check CRC failed. PageNo: %d", {row->first});
    // The bookmark is the row's key as four bytes, which is the form this dataset's GotoBookmark
    // is given here.
    TBookmark bookmark(4);
    std::memcpy(bookmark.data(), &row->first, 4);
    GotoBookmark(bookmark);
  }

 protected:
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override {
    // The base class fetches the row first. The check afterwards only looks at rows that were
    // actually reached.
    TGetResult result = TVectorDataSet::GetRecord(buffer, getMode, doCheck);
    int32_t key = 0;
    // The row's key is read from just past the record's data, at offset GetRecordSize() in the
    // buffer.
    std::memcpy(&key, buffer + GetRecordSize(), 4);
    // Every fetch mode except gmPrior raises on an unreadable key. Stepping backwards over a bad
    // row still returns it, while moving forward or rereading the current row fails.
    if (result == grOK && getMode != gmPrior && Unreadable.count(key) > 0)
      throw EZIXException(30446, "Decrypt page error. Check CRC failed. PageNo: %d", {key});
    return result;
  }
};

// The rows carry only ID and NAME, with no DATA column, so RowsOf reads their data as empty. Keys
// equal ids, so record numbers and ids coincide.
std::shared_ptr<TVectorTable> VectorRows(int32_t count) {
  auto table = std::make_shared<TVectorTable>();
  table->Columns = {{u"ID", ftInteger}, {u"NAME", ftWideString, 30}};
  for (int32_t id = 1; id <= count; ++id) table->Rows[id] = {TVectorTable::Int(id), TVectorTable::Text(NameOf(id), 30)};
  return table;
}

// The ids come back in ascending order, because RowsOf sorts.
std::vector<int32_t> IDsOf(TDataSet& dataSet) {
  std::vector<int32_t> ids;
  for (const TRow& row : RowsOf(dataSet)) ids.push_back(std::get<0>(row));
  return ids;
}

}  // namespace table_copy_test

TEST_F(ZIXTableCopyTest, UnreadableRecordsAreSkippedEachOnceAndTheCopyEndsWhenNoLaterOneCanBeRead) {
  struct TCase {
    std::set<int32_t> Unreadable;
    std::vector<int32_t> Copied;
  };
  // The cases cover no bad rows, a run in the middle, the first and last rows apart, and a tail of
  // three. In the tail case nothing after record 5 can be read, so the copy ends there with 1 to 5
  // in the destination.
  const std::vector<TCase> cases = {
      {{}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{4, 5}, {1, 2, 3, 6, 7, 8}},
      {{2, 8}, {1, 3, 4, 5, 6, 7}},
      {{6, 7, 8}, {1, 2, 3, 4, 5}},
  };
  // Each case creates a new table name, because tables made in DSDB remain there for the rest of
  // the test.
  int32_t tableNo = 0;
  for (const TCase& c : cases) {
    std::string name = "DST" + std::to_string(++tableNo);
    SCOPED_TRACE(name);
    TUnreadableRowsDataSet source(VectorRows(8));
    source.Unreadable = c.Unreadable;
    source.Open();
    std::unique_ptr<TZIXTable> destination = NewTable("DSDB", name);
    destination->FieldDefs().Add(u"ID", ftInteger);
    destination->FieldDefs().Add(u"NAME", ftWideString, 30);
    destination->CreateTable();
    destination->Open();
    std::string log;
    bool continueCopy = true;
    // The fifth argument, true, lets the copy log and skip failing records instead of raising.
    // Restructuring is off.
    bool copied = destination->InternalCopyRecords(source, *destination, log, continueCopy, true, false, nullptr, 0, 100);
    // The result is true only when no record had to be skipped.
    EXPECT_EQ(copied, c.Unreadable.empty());
    std::string expectedLog;
    // The log has one line per unreadable key, in ascending order. Because keys equal record
    // numbers here, each line names the key.
    for (int32_t id : c.Unreadable) expectedLog += "Record #" + std::to_string(id) + " corrupted and skipped.\r\n";
    EXPECT_EQ(log, expectedLog);
    EXPECT_EQ(IDsOf(*destination), c.Copied);
    // The source is back on its first record, where it stood.
    EXPECT_EQ(source.FieldByName(u"ID")->AsInteger(), 1);
  }
}

TEST_F(ZIXTableCopyTest, ARecordPageThatFailsItsChecksumLosesOnlyItsRowsAndTheCopyGoesOn) {
  // The faulty file system is installed for the whole test, so byte corruption can later be
  // switched on for reads of the database file.
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  TZIXDatabase database;
  database.SetDatabaseName("DAMAGED");
  database.SetDatabaseFileName(Db.Folder.File("DAMAGED.ZIX"));
  // The database is created with a password. The comparison of what gets copied does not depend on
  // the password's value.
  database.SetPassword(u"\u0631\u0645\u0632");
  database.CreateDatabase();
  database.Open();
  const int32_t rowCount = 150;
  // The 150 rows are written in one transaction on this database's component, so the rows share
  // their pages with neighbouring rows.
  std::unique_ptr<TZIXTable> table = CreateRowsTable("DAMAGED", "SRC", rowCount, &database);
  // The page of a row in the middle, and the rows it holds by number.
  table->Open();
  std::vector<int32_t> pageOfRow;
  for (table->First(); !table->Eof(); table->Next()) {
    int32_t pageNo = 0;
    // The first four bytes of the bookmark are taken as the row's page number. The test groups
    // rows by page this way.
    std::memcpy(&pageNo, table->GetBookmark().data(), 4);
    pageOfRow.push_back(pageNo);
  }
  table->Close();
  ASSERT_EQ(int32_t(pageOfRow.size()), rowCount);
  // The middle row's page is the one corrupted. The asserts that follow make sure rows on both
  // sides of it are expected to copy.
  const int32_t damagedPage = pageOfRow[rowCount / 2];
  ASSERT_NE(damagedPage, pageOfRow.front());
  ASSERT_NE(damagedPage, pageOfRow.back());
  std::string expectedLog;
  std::vector<TRow> expectedRows;
  // Record numbers follow the table's order from the first loop. So every row on the damaged page
  // is expected in the log, and all the others are expected in the copy.
  for (int32_t number = 1; number <= rowCount; ++number) {
    if (pageOfRow[size_t(number - 1)] == damagedPage)
      expectedLog += "Record #" + std::to_string(number) + " corrupted and skipped.\r\n";
    else
      expectedRows.push_back(ModelRow(number));
  }
  // Read again from the file, where the page now fails its checksum.
  database.Close();
  database.Open();
  // Reads of one byte, 200 bytes into the damaged page, come back corrupted. The page's offset in
  // the file is computed from the standard offset of the first page and the default page size.
  faulty.CorruptReadsOfByte(GetPageOffset(ZIXStandardOffsetToFirstPage, ZIXDefaultPageSize, damagedPage) + 200);
  std::string log;
  bool continueCopy = true;
  // With errors ignored the copy goes on past the damaged page. It returns false because records
  // were skipped.
  EXPECT_FALSE(table->CopyTable("COPY", log, continueCopy, "", u"", true, false, true, 0, 100));
  EXPECT_EQ(log, expectedLog);
  // Healing before the copy is read back keeps the check of the copy free of corruption.
  faulty.Heal();
  std::unique_ptr<TZIXTable> copy = NewTable("DAMAGED", "COPY");
  EXPECT_EQ(RowsOf(*copy), expectedRows);
}

TEST_F(ZIXTableCopyTest, AStopAskedByTheProgressHandlerIsLoggedAndEndsTheCopy) {
  std::unique_ptr<TZIXTable> table = CreateRowsTable("DSDB", "SRC", 100, Db.Database.get());
  int32_t reports = 0;
  table->OnCopyProgress = [&](TDataSet&, int32_t, bool& continueWork) {
    // The third report clears continueWork, and the copy stops after the record that report
    // followed.
    if (++reports == 3) continueWork = false;
  };
  // The log starts with a line already in it, which shows that the copy appends its message rather
  // than replacing the text.
  std::string log = "before\r\n";
  bool continueCopy = true;
  EXPECT_FALSE(table->CopyTable("COPY", log, continueCopy, "", u"", false, false, true, 0, 100));
  // The stop requested by the handler also reaches the caller's continueCopy flag.
  EXPECT_FALSE(continueCopy);
  EXPECT_EQ(log, "before\r\nTerminated by User.\r\n");
  // Reports come after records 1, 3 and 5 of 100 (every second record).
  std::unique_ptr<TZIXTable> copy = NewTable("DSDB", "COPY");
  EXPECT_EQ(RowsOf(*copy), ModelRows(1, 5));
}

TEST_F(ZIXTableCopyTest, RestructuringMatchesFieldsByObjectIDSoRenamedFieldsKeepTheirValues) {
  std::unique_ptr<TZIXTable> table = CreateRowsTable("DSDB", "SRC", 20, Db.Database.get());
  table->Open();
  // Only the restructure definitions are renamed. The table's stored definitions still call the
  // field NAME.
  TZIXAdvFieldDef* name = table->RestructureFieldDefs().Find("NAME");
  ASSERT_NE(name, nullptr);
  name->FName = "TITLE";
  std::unique_ptr<TZIXTable> target = NewTable("DSDB", "TARGET");
  // TARGET is created from the renamed definitions, so its second field is TITLE.
  target->AdvFieldDefs().Assign(table->RestructureFieldDefs());
  target->CreateTable();
  for (bool restructuring : {false, true}) {
    SCOPED_TRACE(restructuring);
    // Emptying the target at the start of each pass means both passes copy the same 20 rows into a
    // blank table.
    target->EmptyTable();
    target->Open();
    std::string log;
    bool continueCopy = true;
    // With restructuring off, fields are matched by name, so TITLE receives nothing. With it on,
    // fields are matched by the object ID the rename kept, so the names arrive.
    EXPECT_TRUE(target->InternalCopyRecords(*table, *target, log, continueCopy, false, restructuring, nullptr, 0, 100));
    EXPECT_EQ(log, "");
    std::vector<std::u16string> titles;
    for (target->First(); !target->Eof(); target->Next()) titles.push_back(target->FieldByName(u"TITLE")->AsString());
    target->Close();
    ASSERT_EQ(titles.size(), 20u);
    // titles[4] is the fifth appended record, id 5. It reads as empty text when nothing was
    // carried over.
    EXPECT_EQ(titles[4], restructuring ? NameOf(5) : u"");
  }
}

TEST_F(ZIXTableCopyTest, AFieldThatCannotTakeItsValueIsLoggedAndLeftNullOrStopsTheCopy) {
  auto rows = std::make_shared<TVectorTable>();
  rows->Columns = {{u"ID", ftInteger}, {u"NAME", ftWideString, 30}};
  // NAME holds text but the destination's NAME is an integer. Rows 1 and 3 convert, and row 2
  // cannot.
  rows->Rows[1] = {TVectorTable::Int(1), TVectorTable::Text(u"12", 30)};
  rows->Rows[2] = {TVectorTable::Int(2), TVectorTable::Text(u"not a number", 30)};
  rows->Rows[3] = {TVectorTable::Int(3), TVectorTable::Text(u"34", 30)};
  std::unique_ptr<TZIXTable> destination = NewTable("DSDB", "NUMBERS");
  destination->FieldDefs().Add(u"ID", ftInteger);
  destination->FieldDefs().Add(u"NAME", ftInteger);
  destination->CreateTable();
  // The same copy runs twice: first with errors ignored, then without.
  for (bool ignoreErrors : {true, false}) {
    SCOPED_TRACE(ignoreErrors);
    destination->EmptyTable();
    TVectorDataSet source(rows);
    source.Open();
    destination->Open();
    std::string log;
    bool continueCopy = true;
    bool copied = false;
    bool raised = false;
    try {
      copied = destination->InternalCopyRecords(source, *destination, log, continueCopy, ignoreErrors, false, nullptr,
                                                0, 100);
    } catch (const std::exception&) {
      raised = true;
    }
    EXPECT_FALSE(copied);
    EXPECT_EQ(raised, !ignoreErrors);
    // The log line for record 2 is written in both runs, including the one that raises.
    EXPECT_EQ(log.rfind("Error copying table \"NUMBERS\". Record #2, field 'NAME' was copied with Null value due to "
                        "error: ",
                        0),
              0u)
        << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    // After the failure the destination is back in dsBrowse. The insert that could not take its
    // value does not stay pending.
    EXPECT_EQ(destination->State(), dsBrowse);
    std::vector<std::pair<int32_t, std::u16string>> stored;
    for (destination->First(); !destination->Eof(); destination->Next())
      stored.emplace_back(destination->FieldByName(u"ID")->AsInteger(), destination->FieldByName(u"NAME")->AsString());
    destination->Close();
    using TStored = std::vector<std::pair<int32_t, std::u16string>>;
    // With errors ignored, row 2 is stored with a null NAME, which reads as empty text, and row 3
    // follows. Without, the copy stops at row 2, after row 1 was posted.
    const TStored expected = ignoreErrors ? TStored{{1, u"12"}, {2, u""}, {3, u"34"}} : TStored{{1, u"12"}};
    EXPECT_EQ(stored, expected);
  }
}

TEST_F(ZIXTableCopyTest, WithoutHandlersTheWaitDialogShowsEachOperationAndItsAbortStopsTheCopy) {
  std::unique_ptr<TZIXTable> table = CreateRowsTable("DSDB", "SRC", 300, Db.Database.get());
  TRecordingWaitFactory factory;
  TWaitDialogScope scope(factory);
  table->Open();
  using TDispatch = void (TZIXTable::*)(TDataSet&);
  const std::vector<std::tuple<TDispatch, TDispatch, std::u16string>> families = {
      {&TZIXTable::InternalBeforeCopy, &TZIXTable::InternalAfterCopy, WaitCopyTable},
      {&TZIXTable::InternalBeforeImport, &TZIXTable::InternalAfterImport, WaitImportTable},
      {&TZIXTable::InternalBeforeExport, &TZIXTable::InternalAfterExport, WaitExportTable},
      {&TZIXTable::InternalBeforeRestructure, &TZIXTable::InternalAfterRestructure, WaitRestructureTable},
      {&TZIXTable::InternalBeforeBatchMove, &TZIXTable::InternalAfterBatchMove, WaitBatchMove},
  };
  // Each before method opens a wait dialog showing its own text, and the matching after method
  // closes it again. With no handlers assigned, this holds for every operation family.
  for (const auto& [before, after, text] : families) {
    // The recorder is cleared for each family, so the text and close count seen belong to that
    // pair alone.
    factory.Record = {};
    (table.get()->*before)(*table);
    ASSERT_NE(table->WaitDialog(), nullptr);
    EXPECT_EQ(factory.Record.Texts.back(), text);
    (table.get()->*after)(*table);
    EXPECT_EQ(table->WaitDialog(), nullptr);
    EXPECT_EQ(factory.Record.Closed, 1);
  }
  table->Close();
  // Abort pressed once the bar passes 10 percent stops the copy there.
  factory.Record = {};
  // The recorder presses Abort once a position of 10 or more is reported.
  factory.Record.AbortAt = 10;
  std::string log;
  bool continueCopy = true;
  EXPECT_FALSE(table->CopyTable("COPY", log, continueCopy, "", u"", false, false, true, 0, 100));
  EXPECT_EQ(log, "Terminated by User.\r\n");
  EXPECT_EQ(factory.Record.Texts.back(), WaitCopyTable);
  EXPECT_EQ(factory.Record.Closed, 1);
  ASSERT_FALSE(factory.Record.Positions.empty());
  // The first position reported is 0, set before any record is copied.
  EXPECT_EQ(factory.Record.Positions.front(), 0);
  EXPECT_GE(factory.Record.Positions.back(), 10);
  std::unique_ptr<TZIXTable> copy = NewTable("DSDB", "COPY");
  copy->Open();
  // Some records were copied before the abort, but not all 300.
  EXPECT_GT(copy->RecordCount(), 0);
  EXPECT_LT(copy->RecordCount(), 300);
  copy->Close();
}

TEST_F(ZIXTableCopyTest, ASilentDatabaseOrATemporaryTableShowsNoWaitDialog) {
  std::unique_ptr<TZIXTable> table = CreateRowsTable("DSDB", "SRC", 10, Db.Database.get());
  TRecordingWaitFactory factory;
  TWaitDialogScope scope(factory);
  // Silent mode is switched on only around the first copy. The temporary table copy that follows
  // shows that temporariness alone also keeps the dialog away.
  Db.Database->SetSilentMode(true);
  EXPECT_TRUE(table->CopyTable("COPY"));
  Db.Database->SetSilentMode(false);
  std::unique_ptr<TZIXTable> temporary = NewTable("DSDB", "TMPSRC");
  temporary->SetTemporary(true);
  temporary->FieldDefs().Add(u"ID", ftInteger);
  temporary->CreateTable();
  EXPECT_TRUE(temporary->CopyTable("TMPCOPY"));
  // Neither of the two copies above made a dialog.
  EXPECT_EQ(factory.Created, 0);
  // Handlers take the dialog's place too.
  int32_t events = 0;
  table->BeforeCopy = [&](TDataSet& dataSet) {
    EXPECT_EQ(&dataSet, table.get());
    ++events;
  };
  table->AfterCopy = [&](TDataSet&) { ++events; };
  table->OnCopyProgress = [&](TDataSet&, int32_t, bool&) { ++events; };
  EXPECT_TRUE(table->CopyTable("COPY2"));
  EXPECT_EQ(factory.Created, 0);
  // This counts BeforeCopy and AfterCopy plus one progress report per record. With 10 records, 10
  // / 100 + 1 gives a step of 1, so each of the 10 records reports.
  EXPECT_EQ(events, 2 + 10);
  temporary->DeleteTable();
}

namespace table_copy_test {

// A new database file with its own password, closed; its component is
// named databaseName.
std::unique_ptr<TZIXDatabase> NewDatabaseFile(const std::string& databaseName, const std::string& file,
                                              const std::u16string& password) {
  // The database is created with its password and left closed. The test opens it only to read the
  // copy back.
  auto database = std::make_unique<TZIXDatabase>();
  database->SetDatabaseName(databaseName);
  database->SetDatabaseFileName(file);
  database->SetPassword(password);
  database->CreateDatabase();
  return database;
}

}  // namespace table_copy_test

TEST_F(ZIXTableCopyTest, ACopyIntoAnotherFileWithAnotherPasswordHoldsTheRowsAndTheIndexes) {
  std::unique_ptr<TZIXTable> table = CreateRowsTable("DSDB", "SRC", 50, Db.Database.get());
  const std::string file = Db.Folder.File("OTHER.ZIX");
  // The other file's password differs from DSDB's, so reading the copy succeeds only with the
  // password given at copy time.
  const std::u16string password = u"\u06af\u0630\u0631\u0648\u0627\u0698\u0647";
  std::unique_ptr<TZIXDatabase> other = NewDatabaseFile("OTHER", file, password);
  // The table was open on its 7th record: it ends there again.
  table->Open();
  // The cursor is placed on record 7 so the test can check that the copy restores the position
  // afterwards.
  table->SetRecNo(7);
  // This overload takes a destination file and a password, and the copy goes into that file under
  // the same table name.
  EXPECT_TRUE(table->CopyTable("COPY", file, password));
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->FieldByName(u"ID")->AsInteger(), 7);
  table->Close();
  other->Open();
  std::unique_ptr<TZIXTable> copy = NewTable("OTHER", "COPY");
  EXPECT_EQ(RowsOf(*copy), ModelRows(1, 50));
  // UpdateIndexDefs reads the index definitions back from the other file, so the check covers what
  // the copy actually wrote there.
  copy->UpdateIndexDefs();
  ASSERT_EQ(copy->IndexDefs().Count(), 1);
  EXPECT_EQ(copy->IndexDefs()[0].Name(), u"BYID");
  EXPECT_EQ(copy->IndexDefs()[0].Options() & ixUnique, ixUnique);
  other->Close();
  // A wrong password is the destination's error.
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->CopyTable("COPY2", file, u"wrong"); }), ZIXErrWrongPassword);
}

TEST_F(ZIXTableCopyTest, ACopyToMemoryLivesInTheInMemoryDatabase) {
  std::unique_ptr<TZIXTable> table = CreateRowsTable("DSDB", "SRC", 30, Db.Database.get());
  // Here the second argument names the in-memory database rather than a file.
  EXPECT_TRUE(table->CopyTable("COPY_TO_MEMORY", ZIXMemoryDatabaseName));
  std::unique_ptr<TZIXTable> copy = NewTable(ZIXMemoryDatabaseName, "COPY_TO_MEMORY");
  EXPECT_TRUE(copy->InMemory());
  EXPECT_EQ(RowsOf(*copy), ModelRows(1, 30));
  // The memory copy leaves no table of that name in DSDB's file.
  EXPECT_FALSE(Db.Database->TableExists("COPY_TO_MEMORY"));
  // A second copy there finds it.
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->CopyTable("COPY_TO_MEMORY", ZIXMemoryDatabaseName); }),
            TZIXTable::CopyOntoExistingMemoryTableError);
  // The memory table is dropped so it does not outlive the test.
  copy->DeleteTable();
}

TEST_F(ZIXTableCopyTest, AnExistingTableIsRefusedOrLoggedAndKeptUnlessOverwritten) {
  std::unique_ptr<TZIXTable> table = CreateRowsTable("DSDB", "SRC", 12, Db.Database.get());
  std::unique_ptr<TZIXTable> existing = CreateRowsTable("DSDB", "OLD", 3, Db.Database.get());
  // "old" differs from the existing OLD only in case and is still refused, so table names compare
  // without regard to case here.
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->CopyTable("old"); }), TZIXTable::CopyOntoExistingTableError);
  std::string log;
  bool continueCopy = true;
  // With errors ignored, the same refusal becomes a log entry and a false result. The old rows
  // stay untouched.
  EXPECT_FALSE(table->CopyTable("old", log, continueCopy, "", u"", true, false, true, 0, 100));
  // The message names the table as the database file name, a dot, and the name as given. Unlike
  // the per-record lines, it has no CR LF at the end.
  EXPECT_EQ(log, "Table '" + Db.Database->DatabaseFileName() + ".old' already exists");
  EXPECT_EQ(RowsOf(*existing), ModelRows(1, 3));
  log.clear();
  // The eighth argument, true, asks for an overwrite, and the old table is then replaced by the 12
  // source rows.
  EXPECT_TRUE(table->CopyTable("OLD", log, continueCopy, "", u"", false, true, true, 0, 100));
  EXPECT_EQ(log, "");
  EXPECT_EQ(RowsOf(*existing), ModelRows(1, 12));
}

TEST_F(ZIXTableCopyTest, AnOverwriteWhoseCreateFailsLeavesTheOldTableAsItWasAfterReopening) {
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  // The second fixture opens its database on the faulty file system, so writes can be failed from
  // here on.
  TDataSetFixture db("FAULTY");
  std::unique_ptr<TZIXTable> table = CreateRowsTable("FAULTY", "SRC", 12, db.Database.get());
  std::unique_ptr<TZIXTable> existing = CreateRowsTable("FAULTY", "OLD", 3, db.Database.get());
  table->Open();
  // Every write call from the first to the millionth fails, so creating the replacement table
  // cannot succeed.
  faulty.FailWriteCalls(1, 1000000);
  std::string log;
  bool continueCopy = true;
  // Without errors ignored the failure raises CopyCreateTableError and writes nothing to the log.
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->CopyTable("OLD", log, continueCopy, "", u"", false, true, true, 0, 100); }),
            TZIXTable::CopyCreateTableError);
  EXPECT_EQ(log, "");
  // With errors ignored the create's error is logged.
  EXPECT_FALSE(table->CopyTable("OLD", log, continueCopy, "", u"", true, true, true, 0, 100));
  EXPECT_EQ(log.rfind("Create table '" + db.Database->DatabaseFileName() + ".OLD' error: '", 0), 0u) << log;
  faulty.Heal();
  table->Close();
  // Closing and reopening the database makes the checks that follow read both tables from the
  // file, not from what was held before the failure.
  db.Database->Close();
  db.Database->Open();
  EXPECT_EQ(RowsOf(*existing), ModelRows(1, 3));
  EXPECT_EQ(RowsOf(*table), ModelRows(1, 12));
}

TEST_F(ZIXTableCopyTest, ACopyOntoTheTableItselfIsRefused) {
  std::unique_ptr<TZIXTable> table = CreateRowsTable("DSDB", "SRC", 5, Db.Database.get());
  // The same file is named through a "./" path, so recognising it as the same file cannot depend
  // on the spelling of the path.
  const std::string sameFile = Db.Folder.File("./DSDB.ZIX");
  std::unique_ptr<TZIXTable> memory = CreateRowsTable(ZIXMemoryDatabaseName, "SELF_IN_MEMORY", 5);
  struct TCase {
    TZIXTable* Table;
    std::string Name;
    std::string File;
  };
  // The cases cover the name in another case within the same database, the same name in a
  // differently spelled path to the same file, and a memory table both alone and with the memory
  // database named.
  for (const TCase& c : std::vector<TCase>{{table.get(), "src", ""},
                                           {table.get(), "SRC", sameFile},
                                           {memory.get(), "self_in_memory", ""},
                                           {memory.get(), "SELF_IN_MEMORY", ZIXMemoryDatabaseName}}) {
    SCOPED_TRACE(c.Name + " " + c.File);
    std::string log;
    bool continueCopy = true;
    EXPECT_EQ(DataSetNativeErrorOf([&] {
                // Errors are ignored and overwrite is asked for, and the copy onto itself is
                // refused anyway with an error.
                c.Table->CopyTable(c.Name, log, continueCopy, c.File, u"", true, true, true, 0, 100);
              }),
              TZIXTable::CopyIntoItselfError);
    // After each refusal the table still holds its five rows.
    EXPECT_EQ(RowsOf(*c.Table), ModelRows(1, 5));
  }
  memory->DeleteTable();
}

TEST_F(ZIXTableCopyTest, AFieldWithoutItsFieldObjectIsRefusedEvenWithErrorsIgnored) {
  std::unique_ptr<TZIXTable> table = CreateRowsTable("DSDB", "SRC", 5, Db.Database.get());
  // Only ID gets a persistent field object, so NAME and DATA are defined in the table but have no
  // field objects.
  auto* id = table->InsertComponent(std::make_unique<TIntegerField>());
  id->SetFieldName(u"ID");
  id->SetDataSet(table.get());
  std::string log;
  bool continueCopy = true;
  EXPECT_EQ(DataSetNativeErrorOf([&] {
              table->CopyTable("COPY", log, continueCopy, "", u"", true, false, true, 0, 100);
            }),
            TZIXTable::CopyFieldWithoutObjectError);
  // No COPY table is left behind in DSDB.
  EXPECT_FALSE(Db.Database->TableExists("COPY"));
}

TEST_F(ZIXTableCopyTest, ADestinationThatCannotBeOpenedIsLoggedWithErrorsIgnoredAndNothingIsCopied) {
  std::unique_ptr<TZIXTable> table = CreateRowsTable("DSDB", "SRC", 5, Db.Database.get());
  const std::string missing = Db.Folder.File("MISSING.ZIX");
  // Without a log argument, failing to open the missing file raises.
  EXPECT_THROW(table->CopyTable("COPY", missing, u""), std::exception);
  std::string log;
  bool continueCopy = true;
  int32_t events = 0;
  // The BeforeCopy handler counts calls, to show whether the copy got as far as starting.
  table->BeforeCopy = [&](TDataSet&) { ++events; };
  EXPECT_FALSE(table->CopyTable("COPY", log, continueCopy, missing, u"", true, false, true, 0, 100));
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  // The failure comes before the copy starts, so BeforeCopy never runs.
  EXPECT_EQ(events, 0);
  // The failed open did not create the missing file.
  EXPECT_FALSE(DefaultFileSystem().FileExists(missing));
  // The source table is left closed after the failure.
  EXPECT_FALSE(table->Active());
}

namespace table_copy_test {

// A framework dataset of (ID integer, NAME wide string 30, PRICE float,
// DAY date, DATA BLOB); names repeat when repeatNames.
std::shared_ptr<TVectorTable> ForeignRows(int32_t count, bool repeatNames = false) {
  auto table = std::make_shared<TVectorTable>();
  // ID is declared required by the fourth member of its column. The import test checks that this
  // carries over.
  table->Columns = {{u"ID", ftInteger, 0, true},
                    {u"NAME", ftWideString, 30},
                    {u"PRICE", ftFloat},
                    {u"DAY", ftDate},
                    {u"DATA", ftBlob}};
  for (int32_t id = 1; id <= count; ++id) {
    // The price is stored as the eight raw bytes of a double, since the float column holds its
    // native form.
    double price = id * 1.25;
    std::vector<uint8_t> priceBytes(8);
    std::memcpy(priceBytes.data(), &price, 8);
    // A date's native form is its day number, 0001-01-01 being day 1.
    const int32_t day = 693594 + 46000 + id;
    std::string data = DataOf(id);
    // With repeatNames, (id + 1) / 2 gives ids 1 and 2 the name of 1, ids 3 and 4 the name of 2,
    // and so on.
    table->Rows[id] = {TVectorTable::Int(id), TVectorTable::Text(NameOf(repeatNames ? (id + 1) / 2 : id), 30),
                       TVectorValue(priceBytes), TVectorTable::Int(day),
                       data.empty() ? TVectorValue() : TVectorValue(std::vector<uint8_t>(data.begin(), data.end()))};
  }
  return table;
}

// Every value of every row as text, in ID order.
std::vector<std::vector<std::u16string>> TextsOf(TDataSet& dataSet) {
  bool wasActive = dataSet.Active();
  dataSet.Open();
  std::vector<std::vector<std::u16string>> rows;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    std::vector<std::u16string> row;
    // Fields are read in the dataset's own order. BLOB bytes become text so that every column
    // compares as a string.
    for (TField* field : dataSet.FieldList()) {
      if (field->IsBlob()) {
        TBytes bytes = field->AsBytes();
        row.push_back(AnsiToWide(std::string(bytes.begin(), bytes.end())));
      } else {
        row.push_back(field->AsString());
      }
    }
    rows.push_back(row);
  }
  if (!wasActive) dataSet.Close();
  // Rows are sorted by the number in their first column, which for the datasets compared here is
  // ID.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return std::stoi(WideToAnsi(a[0])) < std::stoi(WideToAnsi(b[0])); });
  return rows;
}

}  // namespace table_copy_test

TEST_F(ZIXTableCopyTest, AnImportFromAFrameworkDatasetTakesItsTypesRowsAndIndexes) {
  TVectorDataSet source(ForeignRows(25));
  source.Open();
  TIndexDefs indexes(nullptr);
  // The primary index has no name. The import names it idxPrimaryKey, as checked below.
  indexes.Add(u"", u"ID", ixPrimary | ixUnique);
  indexes.Add(u"BYNAME", u"NAME", 0).SetDescFields(u"NAME");
  // An expression index has no fields. The import skips it and logs the skip, which makes
  // ImportTable return false.
  indexes.Add(u"BYEXPRESSION", u"", ixExpression);
  TRecordingWaitFactory factory;
  TWaitDialogScope scope(factory);
  std::unique_ptr<TZIXTable> table = NewTable("DSDB", "IMPORTED");
  std::string log;
  // The import fails only because of the skipped index. The table, its rows and the other indexes
  // are still created.
  EXPECT_FALSE(table->ImportTable(source, log, &indexes));
  EXPECT_EQ(log, "Cannot import index 'BYEXPRESSION'. Index type is not supported, index skipped");
  // The imported table is not left open.
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(factory.Record.Texts.back(), WaitImportTable);
  EXPECT_EQ(factory.Record.Closed, 1);
  std::unique_ptr<TZIXTable> imported = NewTable("DSDB", "IMPORTED");
  imported->Open();
  const std::vector<std::pair<std::u16string, TFieldType>> types = {
      {u"ID", ftInteger}, {u"NAME", ftWideString}, {u"PRICE", ftFloat}, {u"DAY", ftDate}, {u"DATA", ftBlob}};
  ASSERT_EQ(imported->FieldCount(), int32_t(types.size()));
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(imported->Fields(int32_t(i))->FieldName(), types[i].first);
    EXPECT_EQ(imported->Fields(int32_t(i))->DataType(), types[i].second);
  }
  EXPECT_EQ(imported->FieldByName(u"NAME")->Size(), 30);
  // The required flag of ID in the source column reaches the imported field definition.
  EXPECT_TRUE(imported->FieldDefs().Find(u"ID").Required());
  imported->Close();
  imported->UpdateIndexDefs();
  ASSERT_EQ(imported->IndexDefs().Count(), 2);
  EXPECT_EQ(imported->IndexDefs()[0].Name(), u"idxPrimaryKey");
  EXPECT_EQ(imported->IndexDefs()[0].Options() & ixUnique, ixUnique);
  EXPECT_EQ(imported->IndexDefs()[1].Name(), u"BYNAME");
  EXPECT_EQ(imported->IndexDefs()[1].DescFields(), u"NAME");
  // Every value, including price, date and BLOB, reads back as the same text as in the source.
  EXPECT_EQ(TextsOf(*imported), TextsOf(source));
}

TEST_F(ZIXTableCopyTest, ARecordThatFailsToPostIsLoggedAndTheImportGoesOn) {
  // Rows 1 and 2, 3 and 4, ... share a name that a unique index keeps once.
  TVectorDataSet source(ForeignRows(6, true));
  source.Open();
  TIndexDefs indexes(nullptr);
  // The unique index on NAME rejects the second row of each pair, so records 2, 4 and 6 fail to
  // post.
  indexes.Add(u"BYNAME", u"NAME", ixUnique);
  std::unique_ptr<TZIXTable> table = NewTable("DSDB", "IMPORTED");
  std::string log;
  EXPECT_FALSE(table->ImportTable(source, log, &indexes));
  const std::string prefix = "Error importing table. Cannot copy data due to error: ";
  ASSERT_EQ(log.rfind(prefix, 0), 0u) << log;
  // The per-record lines follow the fixed prefix and are searched for in that remainder.
  std::string copyLog = log.substr(prefix.size());
  for (int32_t record : {2, 4, 6}) {
    const std::string line = "Error copying table \"IMPORTED\". Record #" + std::to_string(record) +
                             " was not imported due to error: ";
    size_t at = copyLog.find(line);
    ASSERT_NE(at, std::string::npos) << copyLog;
    size_t end = copyLog.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(copyLog.substr(end, 4), "\r\n\r\n");
  }
  // The lines end CR LF CR LF, and the whole message one more CR LF.
  EXPECT_EQ(log.substr(log.size() - 6), "\r\n\r\n\r\n");
  // Only the first row of each name pair was kept.
  EXPECT_EQ(IDsOf(*NewTable("DSDB", "IMPORTED")), (std::vector<int32_t>{1, 3, 5}));
}

TEST_F(ZIXTableCopyTest, AnImportFromAnEngineTableKeepsTypesDefaultsAndIndexOptions) {
  std::unique_ptr<TZIXTable> source = NewTable("DSDB", "RICH");
  TZIXAdvFieldDefs& fields = source->AdvFieldDefs();
  // ID is autoincrement, so the rows below set only CODE and NOTE.
  fields.Add("ID", aftAutoInc);
  // CODE is required with a default value. TITLE and COUNT also get defaults, and all of these are
  // checked to reach the copy.
  fields.Add("CODE", aftString, 12, true)->FDefaultValue = TextValue("none");
  fields.Add("TITLE", aftWideString, 40)->FDefaultValue = WideValue(u"\u0628\u06cc\u200c\u0646\u0627\u0645");
  fields.Add("COUNT", aftLargeint)->FDefaultValue = IntValue(7);
  // NOTE is a wide memo with caZLIB compression and mode 6. The copy must keep both.
  fields.Add("NOTE", aftWideMemo, 0, false, TCompressionAlgorithm::caZLIB, 6);
  source->AdvIndexDefs().Add("BYID", "ID", ixPrimary | ixUnique);
  // BYCODE is case-insensitive over two fields, with separate field lists for descending and
  // case-insensitive order. Each list is compared after the import.
  source->AdvIndexDefs().Add("BYCODE", "CODE;TITLE", ixCaseInsensitive, false, "TITLE", "CODE");
  source->CreateTable();
  source->Open();
  for (int32_t i = 0; i < 4; ++i) {
    source->Append();
    source->FieldByName(u"CODE")->SetAsString(u"C" + AnsiToWide(std::to_string(i)));
    // NOTE is set only for even i, so the copy must also keep the null memos.
    if (i % 2 == 0) source->FieldByName(u"NOTE")->SetAsString(NameOf(i));
    source->Post();
  }
  std::unique_ptr<TZIXTable> table = NewTable("DSDB", "COPY");
  std::string log;
  EXPECT_TRUE(table->ImportTable(*source, log));
  EXPECT_EQ(log, "");
  std::unique_ptr<TZIXTable> copy = NewTable("DSDB", "COPY");
  copy->Open();
  // A new component opens RICH, so the definitions compared below come from the file rather than
  // from the source's in-memory state.
  std::unique_ptr<TZIXTable> reread = NewTable("DSDB", "RICH");
  reread->Open();
  ASSERT_EQ(copy->AdvFieldDefs().GetCount(), reread->AdvFieldDefs().GetCount());
  for (int32_t i = 0; i < reread->AdvFieldDefs().GetCount(); ++i) {
    const TZIXAdvFieldDef& expected = *reread->AdvFieldDefs().GetDef(i);
    const TZIXAdvFieldDef& actual = *copy->AdvFieldDefs().GetDef(i);
    SCOPED_TRACE(expected.FName);
    EXPECT_EQ(actual.FName, expected.FName);
    EXPECT_EQ(actual.FDataType, expected.FDataType);
    EXPECT_EQ(actual.FSize, expected.FSize);
    EXPECT_EQ(actual.FRequired, expected.FRequired);
    // Defaults are compared by whether they are null, and then as ANSI text when one is set.
    EXPECT_EQ(actual.FDefaultValue.IsNull(), expected.FDefaultValue.IsNull());
    if (!expected.FDefaultValue.IsNull()) {
      EXPECT_EQ(actual.FDefaultValue.AsAnsiString(), expected.FDefaultValue.AsAnsiString());
    }
    EXPECT_EQ(actual.FBLOBCompressionAlgorithm, expected.FBLOBCompressionAlgorithm);
    EXPECT_EQ(actual.FBLOBCompressionMode, expected.FBLOBCompressionMode);
  }
  ASSERT_EQ(copy->AdvIndexDefs().GetCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    const TZIXAdvIndexDef& expected = *reread->AdvIndexDefs().GetDef(i);
    const TZIXAdvIndexDef& actual = *copy->AdvIndexDefs().GetDef(i);
    SCOPED_TRACE(expected.FName);
    EXPECT_EQ(actual.FName, expected.FName);
    EXPECT_EQ(actual.FFields, expected.FFields);
    EXPECT_EQ(actual.FDescFields, expected.FDescFields);
    EXPECT_EQ(actual.FCaseInsFields, expected.FCaseInsFields);
    EXPECT_EQ(actual.FOptions, expected.FOptions);
    EXPECT_EQ(actual.FMaxIndexedSizes, expected.FMaxIndexedSizes);
  }
  EXPECT_EQ(TextsOf(*copy), TextsOf(*reread));
  copy->Close();
  reread->Close();
  source->Close();
}

TEST_F(ZIXTableCopyTest, AnImportOntoAnExistingTableIsRefusedUnlessAskedToReplace) {
  std::unique_ptr<TZIXTable> existing = CreateRowsTable("DSDB", "OLD", 3, Db.Database.get());
  TVectorDataSet source(VectorRows(5));
  source.Open();
  std::unique_ptr<TZIXTable> table = NewTable("DSDB", "OLD");
  std::string log;
  // Without the replace argument, the existing OLD makes the import fail with a logged message,
  // and its rows stay.
  EXPECT_FALSE(table->ImportTable(source, log));
  EXPECT_EQ(log.rfind("Error importing table. Cannot create table due to error: Cannot create table. Table 'OLD' "
                      "already exists",
                      0),
            0u)
      << log;
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  EXPECT_EQ(RowsOf(*existing), ModelRows(1, 3));
  log.clear();
  // The fourth argument, true, asks the import to replace OLD, after which it holds the five
  // vector rows.
  EXPECT_TRUE(table->ImportTable(source, log, nullptr, true));
  EXPECT_EQ(log, "");
  EXPECT_EQ(IDsOf(*existing), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(ZIXTableCopyTest, AnExportIntoAFrameworkDatasetImportedBackGivesTheSameRows) {
  TVectorDataSet source(ForeignRows(40));
  source.Open();
  std::unique_ptr<TZIXTable> table = NewTable("DSDB", "ORIGINAL");
  // ORIGINAL is built by importing the foreign rows, so the export below starts from a table of
  // known contents.
  ASSERT_TRUE(table->ImportTable(source));
  table->Open();
  // The cursor is placed on record 9 so the test can check that the export puts it back.
  table->SetRecNo(9);
  auto exported = std::make_shared<TVectorTable>();
  TVectorDataSet destination(exported);
  // The destination's table is made from the definitions it was given.
  auto createTable = [&] {
    exported->Columns.clear();
    for (int32_t i = 0; i < destination.FieldDefs().Count(); ++i) {
      const TFieldDef& def = destination.FieldDefs()[i];
      exported->Columns.push_back({def.Name(), def.DataType(), def.Size(), def.Required()});
    }
  };
  TRecordingWaitFactory factory;
  TWaitDialogScope scope(factory);
  std::string log;
  EXPECT_TRUE(table->ExportTable(destination, createTable, log));
  EXPECT_EQ(log, "");
  EXPECT_EQ(factory.Record.Texts.back(), WaitExportTable);
  EXPECT_TRUE(destination.Active());
  // ID arrives in the destination's definitions as not required, even though the imported ID is
  // required.
  EXPECT_FALSE(destination.FieldByName(u"ID")->Required());
  // The table is back on its record.
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->FieldByName(u"ID")->AsInteger(), 9);
  table->Close();
  EXPECT_EQ(TextsOf(destination), TextsOf(source));
  std::unique_ptr<TZIXTable> back = NewTable("DSDB", "BACK");
  // Importing the exported dataset back must give the source's values again, which closes the
  // round trip.
  EXPECT_TRUE(back->ImportTable(destination));
  EXPECT_EQ(TextsOf(*back), TextsOf(source));
  // A destination that cannot be made is logged.
  log.clear();
  // A create callback that throws makes the export fail. Its message is logged after a fixed
  // prefix, and the table is left closed.
  EXPECT_FALSE(table->ExportTable(destination, [] { throw EDatabaseError("no room"); }, log));
  EXPECT_EQ(log, "Error exporting table. Cannot create table due to error: no room\r\n");
  EXPECT_FALSE(table->Active());
}

// Integers of every width and wide texts cross without a variant between
// the fields: each value, its extremes, a text at its full declared width
// and each null must arrive as the source holds it.
TEST_F(ZIXTableCopyTest, IntegersAndWideTextsArriveAsTheSourceHoldsThemWithTheirNulls) {
  std::unique_ptr<TZIXTable> table = NewTable("DSDB", "KINDS");
  table->FieldDefs().Add(u"AI", ftAutoInc);
  table->FieldDefs().Add(u"SI", ftSmallint);
  table->FieldDefs().Add(u"WO", ftWord);
  table->FieldDefs().Add(u"IN", ftInteger);
  table->FieldDefs().Add(u"W", ftWideString, 8);
  table->FieldDefs().Add(u"DA", ftDate);
  table->CreateTable();
  table->Open();
  // The rows cover both smallint limits, word 0 and 65535, both 32-bit integer limits, an
  // eight-character wide text at the declared width, and a row with every value null except the
  // date.
  const std::vector<std::vector<Variant>> rows = {
      {Variant(int32_t(-32768)), Variant(int32_t(0)), Variant(INT32_MIN), Variant(std::u16string(u"\u06f1\u06f2\u06f3\u06f4\u06f5\u06f6\u06f7\u06f8")), Variant(45000.0)},
      {Variant(int32_t(32767)), Variant(int32_t(65535)), Variant(INT32_MAX), Variant(std::u16string(u"a")), Variant::Null()},
      {Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant(1.0)},
      {Variant(int32_t(-1)), Variant(int32_t(1)), Variant(int32_t(0)), Variant(std::u16string()), Variant::Null()},
  };
  const std::vector<std::u16string> names = {u"SI", u"WO", u"IN", u"W", u"DA"};
  for (const std::vector<Variant>& row : rows) {
    table->Append();
    // AI is never set, so the engine numbers it.
    for (size_t i = 0; i < names.size(); ++i) table->FieldByName(names[i])->SetValue(row[i]);
    table->Post();
  }
  // Nulls are written as "<null>", so a null is told apart from empty text and from zero.
  auto valuesOf = [&](TZIXTable& source) {
    std::vector<std::vector<std::u16string>> values;
    for (source.First(); !source.Eof(); source.Next()) {
      std::vector<std::u16string> record;
      for (TField* field : source.FieldList())
        record.push_back(field->IsNull() ? u"<null>" : field->AsString());
      values.push_back(record);
    }
    return values;
  };
  // The expected values are read back from the table itself, so the copy is compared with what the
  // engine stored rather than with the Variants.
  const std::vector<std::vector<std::u16string>> expected = valuesOf(*table);
  ASSERT_EQ(expected.size(), rows.size());
  EXPECT_EQ(expected[0][4], u"\u06f1\u06f2\u06f3\u06f4\u06f5\u06f6\u06f7\u06f8");
  // Column 0 is AI, so this is SI of the third row, which was set null.
  EXPECT_EQ(expected[2][1], u"<null>");
  // An empty file name keeps the copy in DSDB.
  EXPECT_TRUE(table->CopyTable("KINDSCOPY", "", u""));
  table->Close();
  std::unique_ptr<TZIXTable> copy = NewTable("DSDB", "KINDSCOPY");
  copy->Open();
  EXPECT_EQ(valuesOf(*copy), expected);
  copy->Close();
}

// A NULL BLOB crosses without a stream, so the copy must still tell NULL
// from a value on every row, whichever BLOB field of the record holds one.
TEST_F(ZIXTableCopyTest, BlobFieldsArriveAsTheSourceHoldsThemWithTheirNulls) {
  std::unique_ptr<TZIXTable> table = NewTable("DSDB", "BLOBS");
  table->FieldDefs().Add(u"ID", ftAutoInc);
  table->FieldDefs().Add(u"NOTE", ftWideMemo);
  table->FieldDefs().Add(u"DATA", ftBlob);
  table->CreateTable();
  table->Open();
  // The rows cover both BLOBs null, only NOTE set, only DATA set (with an embedded zero byte),
  // both set, and both null again.
  const std::vector<std::pair<std::u16string, std::string>> rows = {
      {u"", ""}, {u"\u06cc\u0627\u062f\u062f\u0627\u0634\u062a", ""}, {u"", std::string("\x01\x00\x02", 3)},
      {u"note", "data"}, {u"", ""}};
  for (const auto& [note, data] : rows) {
    table->Append();
    // Empty entries are never assigned, so those fields stay null.
    if (!note.empty()) table->FieldByName(u"NOTE")->SetAsWideString(note);
    if (!data.empty()) table->FieldByName(u"DATA")->SetAsAnsiString(data);
    table->Post();
  }
  auto valuesOf = [](TZIXTable& source) {
    std::vector<std::string> values;
    for (source.First(); !source.Eof(); source.Next())
      for (const char16_t* name : {u"NOTE", u"DATA"}) {
        TField* field = source.FieldByName(name);
        values.push_back(field->IsNull() ? "<null>" : field->AsAnsiString());
      }
    return values;
  };
  const std::vector<std::string> expected = valuesOf(*table);
  ASSERT_EQ(expected.size(), rows.size() * 2);
  // Values alternate NOTE and DATA per row. Index 0 is the first NOTE, which is null, and index 7
  // is the fourth row's DATA.
  EXPECT_EQ(expected[0], "<null>");
  EXPECT_EQ(expected[7], "data");
  EXPECT_TRUE(table->CopyTable("BLOBSCOPY", "", u""));
  table->Close();
  std::unique_ptr<TZIXTable> copy = NewTable("DSDB", "BLOBSCOPY");
  copy->Open();
  // Every row's NOTE and DATA, null or not, must match the source after the copy.
  EXPECT_EQ(valuesOf(*copy), expected);
  copy->Close();
}
