// The dataset over a local cursor on a database file: the buffer window
// against a model in index order, refreshing after another cursor's
// changes, record numbers and counts, bookmarks, and the edit cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <cstring>
#include <vector>

#include "engine/values/ZIXUnaligned.h"
#include "tests/engine/dataset/DataSetTestSupport.h"

namespace {

constexpr int32_t RowCount = 5000;

class DataSetNavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db.CreateTable("T", {{"ID", aftInteger}, {"NAME", aftWideString, 20}, {"VAL", aftInteger}},
                   {{"BYVAL", {"VAL"}, {}, true}});
  }

  // Inserts rows through the dataset in one transaction; VAL runs through a
  // permutation, so that index order differs from insertion order.
  void Fill(TTableDataSet& dataSet, int32_t count) {
    Db.Database->StartTransaction();
    for (int32_t id = 0; id < count; ++id) {
      dataSet.Append();
      dataSet.FieldByName(u"ID")->SetAsInteger(id);
      dataSet.FieldByName(u"VAL")->SetAsInteger(ValueOf(id));
      dataSet.Post();
      Model.push_back(ValueOf(id));
    }
    Db.Database->Commit();
    std::sort(Model.begin(), Model.end());
  }
  static int32_t ValueOf(int32_t id) { return int32_t((int64_t(id) * 7919) % RowCount) * 2; }

  // The window must be consecutive model rows with the active one at the
  // model position pos.
  void ExpectWindow(TWindowLink& link, TField& val, size_t pos) {
    std::vector<int32_t> values = link.Values(val);
    ASSERT_FALSE(values.empty());
    int32_t active = link.ActiveRecord();
    ASSERT_GE(int64_t(pos), active);
    for (size_t row = 0; row < values.size(); ++row) {
      size_t at = pos - size_t(active) + row;
      ASSERT_LT(at, Model.size());
      ASSERT_EQ(values[row], Model[at]) << "row " << row << " of a window at model row " << pos;
    }
    EXPECT_EQ(val.AsInteger(), Model[pos]);
  }

  TDataSetFixture Db;
  std::vector<int32_t> Model;
};

TEST_F(DataSetNavigationTest, AWindowOfTwentyPagesThroughTheIndexOrderBothWaysAndFollowsOtherCursorsOnRefresh) {
  TTableDataSet* dataSet = Db.OpenDataSet("T", "BYVAL");
  Fill(*dataSet, RowCount);
  TWindowLink link(*dataSet, 20);
  TField& val = *dataSet->FieldByName(u"VAL");
  EXPECT_EQ(dataSet->RecordCount(), RowCount);

  dataSet->First();
  size_t pos = 0;
  ExpectWindow(link, val, pos);
  while (!dataSet->Eof()) {
    pos += size_t(dataSet->MoveBy(20));
    ExpectWindow(link, val, pos);
  }
  EXPECT_EQ(pos, Model.size() - 1);
  EXPECT_EQ(dataSet->RecNo(), RowCount);

  dataSet->Last();
  ExpectWindow(link, val, pos);
  while (!dataSet->Bof()) {
    pos += size_t(int64_t(dataSet->MoveBy(-20)));
    ExpectWindow(link, val, pos);
  }
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(dataSet->RecNo(), 1);

  // Another cursor inserts rows between and deletes rows around the
  // window; a refresh shows the table as it is now.
  dataSet->MoveBy(100);
  TTableDataSet* other = Db.OpenDataSet("T", "BYVAL");
  for (int32_t value : {201, 203, 205, 1}) {
    other->Append();
    other->FieldByName(u"VAL")->SetAsInteger(value);
    other->Post();
    Model.push_back(value);
  }
  for (int32_t value : {204, 196, 0}) {
    ASSERT_TRUE(other->Locate(u"VAL", Variant(value), 0));
    other->Delete();
    Model.erase(std::find(Model.begin(), Model.end(), value));
  }
  std::sort(Model.begin(), Model.end());
  int32_t current = val.AsInteger();
  dataSet->Refresh();
  EXPECT_EQ(val.AsInteger(), current);
  pos = size_t(std::find(Model.begin(), Model.end(), current) - Model.begin());
  ExpectWindow(link, val, pos);
  EXPECT_EQ(dataSet->RecNo(), int32_t(pos) + 1);
  EXPECT_EQ(dataSet->RecordCount(), int32_t(Model.size()));

  dataSet->SetFilter(u"VAL < 100");
  dataSet->SetFiltered(true);
  EXPECT_EQ(dataSet->RecordCount(), int32_t(std::count_if(Model.begin(), Model.end(), [](int32_t v) { return v < 100; })));
  dataSet->SetFiltered(false);
  EXPECT_EQ(dataSet->RecordCount(), int32_t(Model.size()));

  dataSet->SetRecNo(50);
  EXPECT_EQ(val.AsInteger(), Model[49]);
  EXPECT_EQ(dataSet->RecNo(), 50);
}

TEST_F(DataSetNavigationTest, BookmarksFollowTheIndexAndADeletedRowsBookmarkIsInvalid) {
  TTableDataSet* dataSet = Db.OpenDataSet("T", "BYVAL");
  Fill(*dataSet, 200);
  TField& val = *dataSet->FieldByName(u"VAL");
  // Rows met in index order: their record IDs do not follow it.
  std::vector<TBookmark> marks;
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) marks.push_back(dataSet->GetBookmark());
  ASSERT_EQ(marks.size(), 200u);
  for (size_t i = 0; i + 1 < marks.size(); i += 13) {
    EXPECT_EQ(dataSet->CompareBookmarks(marks[i], marks[i + 1]), -1);
    EXPECT_EQ(dataSet->CompareBookmarks(marks[i + 1], marks[i]), 1);
    EXPECT_EQ(dataSet->CompareBookmarks(marks[i], marks[i]), 0);
  }
  EXPECT_EQ(dataSet->CompareBookmarks(marks[0], TBookmark()), -1);
  EXPECT_EQ(dataSet->CompareBookmarks(TBookmark(), marks[0]), 1);
  EXPECT_EQ(dataSet->CompareBookmarks(TBookmark(), TBookmark()), 0);

  dataSet->GotoBookmark(marks[120]);
  EXPECT_EQ(val.AsInteger(), Model[120]);
  TTableDataSet* other = Db.OpenDataSet("T", "BYVAL");
  ASSERT_TRUE(other->Locate(u"VAL", Variant(Model[30]), 0));
  other->Delete();
  EXPECT_FALSE(dataSet->BookmarkValid(marks[30]));
  EXPECT_TRUE(dataSet->BookmarkValid(marks[31]));
  EXPECT_FALSE(dataSet->BookmarkValid(TBookmark()));
  EXPECT_EQ(val.AsInteger(), Model[120]);
  dataSet->Next();
  EXPECT_EQ(val.AsInteger(), Model[121]);
}

TEST_F(DataSetNavigationTest, AnInsertedBufferCarriesTheInsertedFlagAndNoRecord) {
  TTableDataSet* dataSet = Db.OpenDataSet("T", "BYVAL");
  Fill(*dataSet, 3);
  dataSet->First();
  dataSet->Insert();
  TRecordBuffer buffer = dataSet->ActiveBuffer();
  int32_t offset = dataSet->Handle()->FBookmarkOffset;
  EXPECT_EQ(dataSet->GetBookmarkFlag(buffer), bfInserted);
  EXPECT_EQ(LoadValue<int32_t>(buffer + offset), -1);
  EXPECT_EQ(LoadValue<uint16_t>(buffer + offset + 4), 65535);
  EXPECT_EQ(dataSet->RecNo(), -1);
  dataSet->FieldByName(u"VAL")->SetAsInteger(1);
  dataSet->Post();
  EXPECT_EQ(dataSet->GetBookmarkFlag(dataSet->ActiveBuffer()), bfCurrent);
  EXPECT_EQ(dataSet->RecNo(), 2);
  EXPECT_EQ(dataSet->RecordCount(), 4);

  // Closing in edit state cancels.
  dataSet->Edit();
  dataSet->FieldByName(u"VAL")->SetAsInteger(999);
  dataSet->Close();
  EXPECT_EQ(dataSet->RecordCount(), 0);
  dataSet->Open();
  EXPECT_FALSE(dataSet->Locate(u"VAL", Variant(999), 0));
  EXPECT_EQ(TTableDataSet::CurrentVersion(), "7.50 ");
}

// Asks the record number at every change of edit state, as a grid does.
class TRecNoAtEditingChange : public TDataLink {
 public:
  explicit TRecNoAtEditingChange(TDataSet& dataSet) {
    Source.SetDataSet(&dataSet);
    SetDataSource(&Source);
  }
  ~TRecNoAtEditingChange() override { SetDataSource(nullptr); }
  std::vector<int32_t> Seen;
  TDataSource Source;

 protected:
  void EditingChanged() override { Seen.push_back(DataSet()->RecNo()); }
};

TEST_F(DataSetNavigationTest, AnInsertCancelledUnderALinkThatAsksTheRecordNumberReturnsToItsOrigin) {
  // (index, rows): in index order and in the table's own order
  const std::tuple<const char*, const char*, int32_t> cases[] = {{"T", "BYVAL", 3}, {"T1", "", 1}, {"T3", "", 3}};
  for (const auto& [table, index, rows] : cases) {
    if (std::string(table) != "T")
      Db.CreateTable(table, {{"ID", aftInteger}, {"NAME", aftWideString, 20}, {"VAL", aftInteger}}, {});
    Model.clear();
    TTableDataSet* dataSet = Db.OpenDataSet(table, index);
    Fill(*dataSet, rows);
    TRecNoAtEditingChange link(*dataSet);
    TField& val = *dataSet->FieldByName(u"VAL");
    for (bool append : {true, false}) {
      link.Seen.clear();
      dataSet->Last();
      const int32_t last = val.AsInteger();
      if (append) dataSet->Append();
      else dataSet->Insert();
      val.SetAsInteger(1);
      dataSet->Cancel();
      // Neither the inserted buffer nor the one being dropped is a record.
      EXPECT_EQ(link.Seen, (std::vector<int32_t>{-1, -1})) << index << rows << append;
      EXPECT_EQ(dataSet->RecNo(), rows) << index << rows << append;
      EXPECT_EQ(val.AsInteger(), last) << index << rows << append;
      dataSet->Edit();
      EXPECT_EQ(link.Seen.back(), rows) << index << rows << append;
      dataSet->Cancel();
    }
    EXPECT_EQ(dataSet->RecordCount(), rows);
    dataSet->Close();
  }
}

TEST_F(DataSetNavigationTest, ARowChangedByAnotherCursorFailsThePostAndKeepsTheUsersValues) {
  TTableDataSet* dataSet = Db.OpenDataSet("T", "BYVAL");
  Fill(*dataSet, 5);
  TTableDataSet* other = Db.OpenDataSet("T", "BYVAL");
  dataSet->First();
  other->First();
  dataSet->Edit();
  dataSet->FieldByName(u"NAME")->SetAsString(u"mine");
  other->Edit();
  other->FieldByName(u"NAME")->SetAsString(u"theirs");
  other->Post();
  try {
    dataSet->Post();
    FAIL() << "the post went through";
  } catch (const EZIXEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), DBIERR_UPDATE_MODIFIED);
    EXPECT_NE(std::string(error.what()).find(
                  "Zixoline Engine Error # -4 Error updating record - record was modified by other process"),
              std::string::npos)
        << error.what();
  }
  EXPECT_EQ(dataSet->State(), dsEdit);
  EXPECT_EQ(dataSet->FieldByName(u"NAME")->AsString(), u"mine");
  dataSet->Cancel();
  EXPECT_EQ(dataSet->FieldByName(u"NAME")->AsString(), u"theirs");

  // An edit that fails leaves no edit buffer behind (the sanitizer build
  // would see it leak).
  dataSet->Edit();
  other->Delete();
  EXPECT_THROW(dataSet->Post(), EZIXEngineError);
  dataSet->Cancel();
}

TEST_F(DataSetNavigationTest, AReadOnlyDatasetRefusesPostAndDeleteWithItsCodes) {
  TTableDataSet* writer = Db.OpenDataSet("T", "BYVAL");
  Fill(*writer, 2);
  TTableDataSet* dataSet = Db.OpenDataSet("T", "BYVAL", false);
  dataSet->SetReadOnly(true);
  dataSet->Open();
  EXPECT_FALSE(dataSet->CanModify());
  EXPECT_THROW(dataSet->Edit(), EDatabaseError);
  EXPECT_EQ(DataSetNativeErrorOf([&] { dataSet->Delete(); }), ZIXErrDeleteReadOnly);
  TDataSetState saved = dataSet->SetTempState(dsEdit);
  EXPECT_EQ(DataSetNativeErrorOf([&] { dataSet->InternalPost(); }), ZIXErrPostReadOnly);
  dataSet->RestoreState(saved);
  EXPECT_EQ(dataSet->RecordCount(), 2);
  EXPECT_EQ(DataSetNativeErrorOf([&] { dataSet->CreateBlobStream(dataSet->FieldByName(u"NAME"), bmWrite); }),
            ZIXErrBlobReadOnly);

  TTableDataSet blank("T");
  EXPECT_THROW(blank.Open(), EDatabaseError);
}

TEST_F(DataSetNavigationTest, FieldsTakeValuesOnlyInWritingStatesAndKeysOnlyForIndexFields) {
  TTableDataSet* dataSet = Db.OpenDataSet("T", "BYVAL");
  Fill(*dataSet, 2);
  EXPECT_EQ(DataSetNativeErrorOf([&] { dataSet->SetFieldData(dataSet->FieldByName(u"VAL"), nullptr); }),
            ZIXErrNotInEditMode);
  EXPECT_EQ(dataSet->IndexFieldCount(), 1);
  EXPECT_TRUE(dataSet->FieldByName(u"VAL")->IsIndexField());
  EXPECT_FALSE(dataSet->FieldByName(u"NAME")->IsIndexField());
  TField* name = dataSet->FieldByName(u"NAME");
  name->SetDisplayLabel(u"The name");
  int32_t shown = dataSet->FieldByName(u"VAL")->AsInteger();
  TDataSetState saved = dataSet->EditLookupKey();
  try {
    name->SetAsString(u"x");
    ADD_FAILURE() << "a key for a field outside the index";
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.NativeError, ZIXErrFieldNotInIndex);
    EXPECT_NE(std::string(error.what()).find("Field The name is not in the current index"), std::string::npos)
        << error.what();
  }
  dataSet->FieldByName(u"VAL")->SetAsInteger(42);
  EXPECT_EQ(dataSet->FieldByName(u"VAL")->AsInteger(), 42);
  dataSet->RestoreState(saved);
  EXPECT_EQ(dataSet->FieldByName(u"VAL")->AsInteger(), shown);
}

TEST_F(DataSetNavigationTest, DatabaseFlagsHoldTheDatabaseComponentWhileAnyIsSet) {
  TTableDataSet* dataSet = Db.OpenDataSet("T", "", false);
  EXPECT_EQ(dataSet->Database(), nullptr);
  int32_t before = Db.Database->DataSetCount();
  dataSet->SetDBFlag(dbfFieldList, true);
  EXPECT_EQ(dataSet->Database(), Db.Database.get());
  EXPECT_EQ(Db.Database->DataSetCount(), before + 1);
  dataSet->SetDBFlag(dbfFieldList, true);
  dataSet->SetDBFlag(99, true);  // past the sixteen flags: ignored
  dataSet->Open();
  EXPECT_TRUE(dataSet->DBFlag(dbfOpened));
  dataSet->Close();
  EXPECT_EQ(dataSet->Database(), Db.Database.get());
  dataSet->SetDBFlag(dbfFieldList, false);
  EXPECT_EQ(dataSet->Database(), nullptr);
  EXPECT_EQ(Db.Database->DataSetCount(), before);
  std::vector<std::string> names;
  dataSet->GetDatabaseNameList(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "DSDB"), names.end());
  EXPECT_EQ(dataSet->DBSession(), ZIXDefaultSession());

  // Closing the database component closes the datasets that use it.
  dataSet->Open();
  Db.Database->Close();
  EXPECT_FALSE(dataSet->Active());
  EXPECT_EQ(dataSet->Database(), nullptr);
  Db.Database->Open();
  dataSet->SetDatabaseName("OTHER");
  EXPECT_FALSE(dataSet->InMemory());
  dataSet->SetInMemory(true);
  EXPECT_EQ(dataSet->DatabaseName(), "MEMORY");
}

}  // namespace

// What a grid of a few rows does at every change of state: asks for the
// row's number.
class TRecNoAskingLink : public TDataLink {
 public:
  explicit TRecNoAskingLink(TDataSet& dataSet) {
    Source.SetDataSet(&dataSet);
    SetBufferCount(4);
    SetDataSource(&Source);
  }
  ~TRecNoAskingLink() override { SetDataSource(nullptr); }
  std::vector<int32_t> Seen;
  TDataSource Source;

 protected:
  void EditingChanged() override { Seen.push_back(DataSet()->RecNo()); }
};

TEST_F(DataSetNavigationTest, ACancelledAppendGivesNoNumberUntilTheDatasetIsBackOnItsRow) {
  // In the table's own order, where a row's number comes from its page.
  TTableDataSet* dataSet = Db.OpenDataSet("T");
  Fill(*dataSet, 3);
  TRecNoAskingLink link(*dataSet);
  // Walked to the end, as a window that lists the rows leaves it.
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
  }
  dataSet->Append();
  EXPECT_NO_THROW(dataSet->Cancel());
  EXPECT_EQ(link.Seen, (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(dataSet->RecNo(), 3);
  EXPECT_EQ(dataSet->FieldByName(u"ID")->AsInteger(), 2);
}

// Inside a transaction another cursor deletes every row of the pages the
// dataset stands on and adds rows elsewhere: the freed pages still read as
// the table's until the commit, yet have left its list of record pages. A
// refresh, and a step either way, go on from the nearest page the table
// still has.
TEST_F(DataSetNavigationTest, AStepFromARowWhosePageWasEmptiedInTheTransactionGoesOnAtTheNearestPageLeft) {
  struct TStepCase {
    const char* Name;
    std::function<void(TTableDataSet&)> Step;
    std::vector<int32_t> Expected;  // the VALs read on from the step on
  };
  const std::vector<TStepCase> cases = {
      {"refresh", [](TTableDataSet& d) { d.Refresh(); }, {7, 8}},
      {"next", [](TTableDataSet& d) { d.Next(); }, {7, 8}},
      {"first after a refresh", [](TTableDataSet& d) { d.Refresh(); d.First(); }, {7, 8}},
  };
  for (const TStepCase& step : cases) {
    SCOPED_TRACE(step.Name);
    TDataSetFixture db("STEPDB");
    db.CreateTable("P", {{"ID", aftInteger}, {"VAL", aftInteger}});
    TTableDataSet* viewer = db.OpenDataSet("P");
    for (int32_t value : {1, 2}) {
      viewer->Append();
      viewer->FieldByName(u"VAL")->SetAsInteger(value);
      viewer->Post();
    }
    viewer->First();
    db.Database->StartTransaction();
    TTableDataSet* other = db.OpenDataSet("P");
    while (!other->IsEmpty()) other->Delete();
    for (int32_t value : {7, 8}) {
      other->Append();
      other->FieldByName(u"VAL")->SetAsInteger(value);
      other->Post();
    }
    std::vector<int32_t> read;
    try {
      step.Step(*viewer);
      for (; !viewer->Eof(); viewer->Next()) read.push_back(viewer->FieldByName(u"VAL")->AsInteger());
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
    EXPECT_EQ(read, step.Expected);
    db.Database->Rollback();
  }
}
