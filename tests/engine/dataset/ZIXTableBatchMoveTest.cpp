// Batch moves between tables of a real database file: the six move types
// against a model of the keys and values, with the destination present or
// absent and the keys overlapping or apart; synchronising with a source
// that is not a table; what the move gives back (indexes, master source,
// controls, positions); a record that fails; the wait window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXTable.h"
#include "tests/engine/dataset/DataSetTestSupport.h"
#include "tests/engine/dataset/WaitDialogRecorder.h"
#include "tests/support/FaultyFileSystem.h"

namespace table_batch_move_test {

// Key -> value of the rows of a table.
using TRows = std::map<int32_t, std::u16string>;

TRows SourceRows(int32_t first, int32_t last) {
  TRows rows;
  for (int32_t key = first; key <= last; ++key) rows[key] = u"s" + AnsiToWide(std::to_string(key));
  return rows;
}

TRows DestinationRows(int32_t first, int32_t last) {
  TRows rows;
  for (int32_t key = first; key <= last; ++key) rows[key] = u"d" + AnsiToWide(std::to_string(key));
  return rows;
}

// What a move of source into destination leaves, by the rules of each type.
TRows ModelMove(const TRows& source, const TRows& destination, TZIXBatchMoveType moveType) {
  TRows result = destination;
  switch (moveType) {
    case bmtCopy:
    case bmtSynchronize:
      return source;
    case bmtAppend:
      for (const auto& [key, value] : source) result.emplace(key, value);
      return result;
    case bmtAppendUpdate:
      for (const auto& [key, value] : source) result[key] = value;
      return result;
    case bmtUpdate:
      for (const auto& [key, value] : source)
        if (result.count(key) != 0) result[key] = value;
      return result;
    case bmtDelete:
      for (const auto& [key, value] : source) result.erase(key);
      return result;
  }
  return result;
}

const char* MoveTypeName(TZIXBatchMoveType moveType) {
  static const char* const names[] = {"bmtAppend", "bmtAppendUpdate", "bmtCopy",
                                      "bmtDelete", "bmtUpdate",       "bmtSynchronize"};
  return names[moveType];
}

class BatchMoveTest : public ::testing::Test {
 protected:
  std::unique_ptr<TZIXTable> NewTable(const std::string& name) {
    auto table = std::make_unique<TZIXTable>();
    table->SetDatabaseName("DSDB");
    table->SetTableName(name);
    return table;
  }

  // K Integer, V String(20) (required when asked), W Integer in the source
  // only; the index named, if any, is the primary index on K.
  std::unique_ptr<TZIXTable> CreateTable(const std::string& name, const TRows& rows, bool withW,
                                         const std::string& primaryIndex = "PK", bool valueRequired = false) {
    std::unique_ptr<TZIXTable> table = NewTable(name);
    table->AdvFieldDefs().Add("K", aftInteger);
    table->AdvFieldDefs().Add("V", aftString, 20, valueRequired);
    if (withW) table->AdvFieldDefs().Add("W", aftInteger);
    if (!primaryIndex.empty()) table->AdvIndexDefs().Add(primaryIndex, "K", ixPrimary);
    table->AdvIndexDefs().Add("BYV", "V", 0);
    table->CreateTable();
    AppendRows(*table, rows);
    table->FieldDefs().Clear();
    table->IndexDefs().Clear();
    return table;
  }

  // An empty value stays null; W, where the table has it, is ten times K.
  // One commit for all.
  void AppendRows(TZIXTable& table, const TRows& rows) {
    table.Open();
    Db.Database->StartTransaction();
    for (const auto& [key, value] : rows) {
      table.Append();
      table.FieldByName(u"K")->SetAsInteger(key);
      if (!value.empty()) table.FieldByName(u"V")->SetAsString(value);
      if (TField* w = table.FindField(u"W")) w->SetAsInteger(key * 10);
      table.Post();
    }
    Db.Database->Commit();
    table.Close();
  }

  static TRows Rows(TDataSet& dataSet) {
    TRows rows;
    bool wasActive = dataSet.Active();
    dataSet.Open();
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
      rows[dataSet.FieldByName(u"K")->AsInteger()] = dataSet.FieldByName(u"V")->AsString();
    if (!wasActive) dataSet.Close();
    return rows;
  }

  std::vector<std::string> IndexNames(const std::string& tableName) {
    std::unique_ptr<TZIXTable> table = NewTable(tableName);
    table->UpdateIndexDefs();
    std::vector<std::string> names;
    for (int32_t i = 0; i < table->AdvIndexDefs().GetCount(); ++i)
      names.push_back(table->AdvIndexDefs().GetDef(i)->FName);
    return names;
  }

  TDataSetFixture Db;
};

TEST_F(BatchMoveTest, EveryMoveTypeLeavesWhatTheModelSays) {
  struct TCase {
    bool DestinationExists;
    int32_t DestinationFirst;  // keys of the destination: first .. first + 5
  };
  const std::vector<TCase> cases = {{true, 4}, {true, 20}, {false, 0}};
  const TRows source = SourceRows(1, 6);
  for (TZIXBatchMoveType moveType :
       {bmtAppend, bmtAppendUpdate, bmtCopy, bmtDelete, bmtUpdate, bmtSynchronize}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(MoveTypeName(moveType)) + (c.DestinationExists ? " onto keys from " : " to nothing ") +
                   std::to_string(c.DestinationFirst));
      std::unique_ptr<TZIXTable> sourceTable = CreateTable("SRC", source, true);
      TRows destination;
      std::unique_ptr<TZIXTable> destinationTable = NewTable("DST");
      if (c.DestinationExists) {
        destination = DestinationRows(c.DestinationFirst, c.DestinationFirst + 5);
        destinationTable = CreateTable("DST", destination, false);
      }
      destinationTable->BatchMove(*sourceTable, moveType);
      EXPECT_TRUE(destinationTable->Active());
      EXPECT_TRUE(sourceTable->Active());
      EXPECT_EQ(Rows(*destinationTable), ModelMove(source, destination, moveType));
      EXPECT_EQ(Rows(*sourceTable), source);
      // A copy, or a move to nothing, makes the source's structure.
      if (moveType == bmtCopy || !c.DestinationExists) {
        EXPECT_NE(destinationTable->FindField(u"W"), nullptr);
      }
      destinationTable->Close();
      sourceTable->Close();
      destinationTable->DeleteTable();
      sourceTable->DeleteTable();
    }
  }
}

TEST_F(BatchMoveTest, SynchronizingWithASourceThatIsNotATableFindsItsRecordsByLocate) {
  const TRows source = SourceRows(1, 6);
  CreateTable("SRC", source, true);
  TTableDataSet* sourceDataSet = Db.OpenDataSet("SRC");
  std::unique_ptr<TZIXTable> destination = CreateTable("DST", DestinationRows(4, 12), false);
  destination->BatchMove(*sourceDataSet, bmtSynchronize);
  EXPECT_EQ(Rows(*destination), source);
}

TEST_F(BatchMoveTest, AnIndexMadeForTheMoveIsGoneAfterwards) {
  // Without an index of its own the destination matches on every field
  // both tables have: K and V.
  std::unique_ptr<TZIXTable> sourceTable = CreateTable("SRC", SourceRows(1, 6), true);
  std::unique_ptr<TZIXTable> destination = NewTable("DST");
  destination->AdvFieldDefs().Add("K", aftInteger);
  destination->AdvFieldDefs().Add("V", aftString, 20);
  destination->CreateTable();
  // Rows 1 and 2 differ from the source's in V, 3 and 4 equal them.
  AppendRows(*destination, DestinationRows(1, 2));
  AppendRows(*destination, SourceRows(3, 4));
  destination->BatchMove(*sourceTable, bmtSynchronize);
  EXPECT_EQ(Rows(*destination), SourceRows(1, 6));
  destination->Close();
  EXPECT_EQ(IndexNames("DST"), std::vector<std::string>{});
}

TEST_F(BatchMoveTest, IndexNamesMasterSourceControlsAndPositionsAreGivenBack) {
  std::unique_ptr<TZIXTable> sourceTable = CreateTable("SRC", SourceRows(1, 6), true);
  std::unique_ptr<TZIXTable> destination = CreateTable("DST", DestinationRows(4, 9), false);
  std::unique_ptr<TZIXTable> master = CreateTable("MST", DestinationRows(7, 7), false);
  master->Open();
  TDataSource masterSource;
  masterSource.SetDataSet(master.get());
  destination->SetIndexFieldNames("K");
  destination->SetMasterFields(u"K");
  destination->SetMasterSource(&masterSource);
  destination->Open();
  ASSERT_EQ(Rows(*destination), DestinationRows(7, 7));
  sourceTable->SetIndexName("BYV");
  sourceTable->Open();
  ASSERT_TRUE(sourceTable->Locate(u"K", Variant(int32_t(3)), 0));
  destination->BatchMove(*sourceTable, bmtAppendUpdate, "PK");
  EXPECT_EQ(destination->IndexFieldNames(), "K");
  EXPECT_EQ(destination->MasterSource(), &masterSource);
  EXPECT_FALSE(destination->ControlsDisabled());
  EXPECT_FALSE(sourceTable->ControlsDisabled());
  EXPECT_EQ(sourceTable->IndexName(), "BYV");
  EXPECT_EQ(sourceTable->FieldByName(u"K")->AsInteger(), 3);
  EXPECT_EQ(destination->FieldByName(u"K")->AsInteger(), 7);
  // The master range holds again.
  EXPECT_EQ(Rows(*destination), (TRows{{7, u"d7"}}));
  destination->SetMasterSource(nullptr);
  EXPECT_EQ(Rows(*destination), ModelMove(SourceRows(1, 6), DestinationRows(4, 9), bmtAppendUpdate));
  destination->Close();
  master->Close();
}

TEST_F(BatchMoveTest, ARecordThatFailsIsReportedAtTheEndAndTheOthersAreMoved) {
  TRows source = SourceRows(1, 6);
  source[2] = u"";
  source[5] = u"";
  std::unique_ptr<TZIXTable> sourceTable = CreateTable("SRC", source, true);
  std::unique_ptr<TZIXTable> destination = CreateTable("DST", {}, false, "PK", true);
  std::string message;
  int32_t code = 0;
  try {
    destination->BatchMove(*sourceTable, bmtAppend);
  } catch (const EZIXException& error) {
    code = error.NativeError;
    message = error.what();
  }
  EXPECT_EQ(code, TZIXTable::BatchMoveRecordsFailedError);
  EXPECT_NE(message.find("2 record"), std::string::npos) << message;
  EXPECT_NE(message.find("V"), std::string::npos) << message;
  TRows moved = source;
  moved.erase(2);
  moved.erase(5);
  EXPECT_EQ(Rows(*destination), moved);
  EXPECT_FALSE(destination->ControlsDisabled());
}

// A copy replaces the destination only once the new table stands: a write
// failing anywhere leaves either the old table whole or the new one with
// source rows.
TEST_F(BatchMoveTest, ACopyMadeToFailAtAnyWriteNeverLeavesTheDestinationMissing) {
  const TRows source = SourceRows(1, 3);
  const TRows old = DestinationRows(3, 4);
  std::unique_ptr<TZIXTable> sourceTable = CreateTable("SRC", source, true);
  std::unique_ptr<TZIXTable> destination = CreateTable("DST", old, false);
  Db.Database->Close();
  const std::string file = Db.Folder.File("DSDB.ZIX");
  const std::string pristine = Db.Folder.File("PRISTINE.ZIX");
  std::filesystem::copy_file(file, pristine);
  bool faultReached = true;
  int32_t oldOutcomes = 0;
  int32_t newOutcomes = 0;
  for (int64_t failAt = 1; faultReached && !HasFailure(); ++failAt) {
    SCOPED_TRACE(failAt);
    std::filesystem::copy_file(pristine, file, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(file + "-journal");
    {
      TFaultyFileSystem faulty;
      faulty.ModelSyncsOnly(true);
      TFileSystemScope scope(faulty);
      Db.Database->Open();
      const int64_t writesBefore = faulty.WriteCalls();
      faulty.FailWriteCall(failAt);
      try {
        destination->BatchMove(*sourceTable, bmtCopy);
      } catch (const std::exception&) {
        // What the failure leaves is what counts.
      }
      faultReached = faulty.WriteCalls() - writesBefore >= failAt;
      faulty.Heal();
      destination->Close();
      sourceTable->Close();
      Db.Database->Close();
    }
    Db.Database->Open();
    std::unique_ptr<TZIXTable> reread = NewTable("DST");
    ASSERT_TRUE(reread->Exists());
    TRows rows = Rows(*reread);
    reread->FieldDefs().Update();
    if (reread->FieldDefs().IndexOf(u"W") < 0) {
      EXPECT_EQ(rows, old);
      ++oldOutcomes;
    } else {
      for (const auto& [key, value] : rows) EXPECT_EQ(source.at(key), value);
      // A move is not one commit: a failure stops it or skips a record.
      if (!faultReached) {
        EXPECT_EQ(rows, source);
      }
      ++newOutcomes;
    }
    Db.Database->Close();
  }
  EXPECT_GT(oldOutcomes, 0);
  EXPECT_GT(newOutcomes, 0);
  Db.Database->Open();
}

TEST_F(BatchMoveTest, WithoutHandlersTheWaitDialogShowsItAndItsAbortStopsTheMove) {
  std::unique_ptr<TZIXTable> sourceTable = CreateTable("SRC", SourceRows(1, 40), true);
  std::unique_ptr<TZIXTable> destination = CreateTable("DST", {}, false);
  TRecordingWaitFactory dialogs;
  TWaitDialogScope scope(dialogs);
  dialogs.Record.AbortAt = 50;
  destination->BatchMove(*sourceTable, bmtAppend);
  ASSERT_FALSE(dialogs.Record.Texts.empty());
  EXPECT_EQ(dialogs.Record.Texts.back(), WaitBatchMove);
  EXPECT_EQ(dialogs.Record.Closed, 1);
  // The record at 50 percent is the last one moved.
  EXPECT_EQ(Rows(*destination), SourceRows(1, 19));
}

TEST_F(BatchMoveTest, HandlersReplaceTheWaitDialogAndHearOfEveryRecord) {
  std::unique_ptr<TZIXTable> sourceTable = CreateTable("SRC", SourceRows(1, 4), true);
  std::unique_ptr<TZIXTable> destination = CreateTable("DST", DestinationRows(3, 8), false);
  TRecordingWaitFactory dialogs;
  TWaitDialogScope scope(dialogs);
  std::vector<std::string> events;
  std::vector<int32_t> percents;
  destination->BeforeBatchMove = [&](TDataSet& sender) {
    EXPECT_EQ(&sender, sourceTable.get());
    events.push_back("before");
  };
  destination->OnBatchMoveProgress = [&](TDataSet&, int32_t percentDone, bool&) { percents.push_back(percentDone); };
  destination->AfterBatchMove = [&](TDataSet&) { events.push_back("after"); };
  destination->BatchMove(*sourceTable, bmtSynchronize);
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
  EXPECT_TRUE(dialogs.Record.Texts.empty());
  // Of a total of the two counts before the move, 4 + 6: the four source
  // records, then the destination's, which the move made more than six;
  // the bar stops at 100.
  ASSERT_GE(percents.size(), 12u);
  EXPECT_EQ(std::vector<int32_t>(percents.begin(), percents.begin() + 4), (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(Rows(*destination), SourceRows(1, 4));
}

}  // namespace table_batch_move_test
