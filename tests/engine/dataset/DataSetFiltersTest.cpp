// Filters, searching and the SQL processor's services of the dataset on a
// database file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "tests/engine/dataset/DataSetTestSupport.h"
#include "tests/engine/expr/ExprTestSupport.h"

namespace {

constexpr int32_t FilterRowCount = 10;

class DataSetFiltersTest : public ::testing::Test {
 public:
  void SetUp() override {
    Db.CreateTable("F", {{"ID", aftInteger}, {"NAME", aftString, 20}, {"VAL", aftInteger}, {"DATA", aftBlob}},
                   {{"BYID", {"ID"}, {}, true}});
    DataSet = Db.OpenDataSet("F", "BYID");
    for (int32_t id = 1; id <= FilterRowCount; ++id) {
      DataSet->Append();
      DataSet->FieldByName(u"ID")->SetAsInteger(id);
      DataSet->FieldByName(u"NAME")->SetAsString(u"n" + AnsiToWide(std::to_string(id)));
      DataSet->FieldByName(u"VAL")->SetAsInteger(id * 10);
      DataSet->Post();
    }
    DataSet->First();
  }

  int32_t Id() const { return DataSet->FieldByName(u"ID")->AsInteger(); }
  std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) ids.push_back(Id());
    return ids;
  }

  TDataSetFixture Db;
  TTableDataSet* DataSet = nullptr;
};

// The edge cases of filtering and searching, one row each.
struct TFilterCase {
  const char* Name;
  std::function<void(DataSetFiltersTest&, TTableDataSet&)> Run;
};

TEST_F(DataSetFiltersTest, FilterAndSearchEdgeCases) {
  auto id = [](TTableDataSet& d) { return d.FieldByName(u"ID")->AsInteger(); };
  const std::vector<TFilterCase> cases = {
      {"FindFirst with Filtered off obeys the filter text and leaves the dataset unfiltered",
       [&](DataSetFiltersTest&, TTableDataSet& d) {
         d.SetFilter(u"VAL > 35");
         EXPECT_TRUE(d.FindFirst());
         EXPECT_EQ(id(d), 4);
         EXPECT_TRUE(d.FindNext());
         EXPECT_EQ(id(d), 5);
         EXPECT_TRUE(d.FindLast());
         EXPECT_EQ(id(d), 10);
         EXPECT_FALSE(d.Filtered());
         EXPECT_EQ(d.RecordCount(), FilterRowCount);
         d.Prior();
         EXPECT_EQ(id(d), 9);
       }},
      {"FindFirst with Filtered off obeys OnFilterRecord too",
       [&](DataSetFiltersTest&, TTableDataSet& d) {
         d.SetOnFilterRecord([](TDataSet& ds, bool& accept) { accept = ds.FieldByName(u"ID")->AsInteger() > 7; });
         EXPECT_TRUE(d.FindFirst());
         EXPECT_EQ(id(d), 8);
         d.First();
         EXPECT_EQ(id(d), 1);
       }},
      {"a filter text change while Filtered moves to the first match",
       [&](DataSetFiltersTest&, TTableDataSet& d) {
         d.SetFilter(u"VAL > 50");
         d.SetFiltered(true);
         EXPECT_EQ(id(d), 6);
         d.Last();
         d.SetFilter(u"VAL < 30");
         EXPECT_EQ(id(d), 1);
         EXPECT_EQ(d.RecordCount(), 2);
       }},
      {"Filtered := false refreshes, also when it was false",
       [&](DataSetFiltersTest&, TTableDataSet& d) {
         int32_t refreshes = 0;
         d.AfterRefresh = [&](TDataSet&) { ++refreshes; };
         d.SetFiltered(false);
         d.SetFiltered(false);
         EXPECT_EQ(refreshes, 2);
         d.AfterRefresh = nullptr;
       }},
      {"Locate does not find a row the filter text hides",
       [&](DataSetFiltersTest&, TTableDataSet& d) {
         d.SetFilter(u"VAL > 50");
         d.SetFiltered(true);
         EXPECT_FALSE(d.Locate(u"ID", Variant(3), 0));
         EXPECT_EQ(id(d), 6);
         EXPECT_TRUE(d.Locate(u"ID", Variant(8), 0));
         EXPECT_EQ(id(d), 8);
       }},
      {"Locate does not find a row OnFilterRecord hides",
       [&](DataSetFiltersTest&, TTableDataSet& d) {
         d.SetOnFilterRecord([](TDataSet& ds, bool& accept) { accept = ds.FieldByName(u"ID")->AsInteger() % 2 == 1; });
         d.SetFiltered(true);
         EXPECT_EQ(d.RecordCount(), 5);
         EXPECT_FALSE(d.Locate(u"ID", Variant(4), 0));
         EXPECT_TRUE(d.Locate(u"NAME", Variant(u"N5"), loCaseInsensitive));
         EXPECT_EQ(id(d), 5);
       }},
      {"a handler that never assigns Accept accepts every row",
       [&](DataSetFiltersTest& t, TTableDataSet& d) {
         d.SetOnFilterRecord([](TDataSet&, bool&) {});
         d.SetFiltered(true);
         EXPECT_EQ(t.Ids().size(), size_t(FilterRowCount));
       }},
      {"Lookup returns Null when nothing matches and never moves",
       [&](DataSetFiltersTest&, TTableDataSet& d) {
         d.MoveBy(2);
         EXPECT_EQ(id(d), 3);
         EXPECT_TRUE(d.Lookup(u"ID", Variant(99), u"NAME").IsNull());
         EXPECT_EQ(id(d), 3);
         EXPECT_EQ(d.Lookup(u"VAL", Variant(70), u"NAME").AsWideString(), u"n7");
         EXPECT_EQ(id(d), 3);
         d.Next();
         EXPECT_EQ(id(d), 4);
       }},
  };
  for (const TFilterCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Run(*this, *DataSet);
    DataSet->SetFiltered(false);
    DataSet->SetFilter(u"");
    DataSet->SetOnFilterRecord(nullptr);
    DataSet->First();
  }
}

TEST_F(DataSetFiltersTest, ARaisingHandlerIsReportedAndTheScanGoesOn) {
  TRecordingApplication application;
  TApplicationScope scope(application);
  DataSet->SetOnFilterRecord([](TDataSet& ds, bool& accept) {
    int32_t id = ds.FieldByName(u"ID")->AsInteger();
    if (id == 3) throw std::runtime_error("handler failed on 3");
    accept = id != 4;
  });
  DataSet->SetFiltered(true);
  // Accept started true, so the row the handler failed on stays.
  EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3, 5, 6, 7, 8, 9, 10}));
  ASSERT_FALSE(application.Reported.empty());
  EXPECT_EQ(application.Reported.front(), "handler failed on 3");
}

TEST_F(DataSetFiltersTest, FieldValuesByVisibleAndDirectNumbersAndBlobValuesOfTheirOwnSize) {
  DataSet->Close();
  DataSet->Open();
  DataSet->Last();
  TZIXVariant value;
  DataSet->GetFieldValue(value, 2, false);
  EXPECT_EQ(value.AsInteger(), 100);
  DataSet->GetFieldValue(value, 3, true);
  EXPECT_TRUE(value.IsNull());
  DataSet->Edit();
  TZIXVariant blob;
  char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  blob.SetData(bytes, 10, bftBlob, true);
  DataSet->SetFieldValue(blob, 3, false);
  TZIXVariant number(bftSignedInt32);
  number.SetAsInteger(-5);
  DataSet->SetFieldValue(number, 2, true);
  DataSet->Post();
  EXPECT_EQ(DataSet->FieldByName(u"VAL")->AsInteger(), -5);
  auto* data = dynamic_cast<TBlobField*>(DataSet->FieldByName(u"DATA"));
  EXPECT_EQ(data->BlobSize(), 10);
  DataSet->GetFieldValue(value, 3, false);
  ASSERT_EQ(value.DataSize(), 10);
  EXPECT_EQ(std::memcmp(value.pData(), bytes, 10), 0);
  EXPECT_EQ(value.DataType(), bftBlob);

  // Projection: VAL as V and ID; visible numbers follow it, direct ones
  // stay physical.
  DataSet->ApplyProjection({"VAL", "ID"}, {"V", ""});
  ASSERT_EQ(DataSet->FieldCount(), 2);
  EXPECT_EQ(DataSet->Fields(0)->FieldName(), u"V");
  EXPECT_EQ(DataSet->Fields(1)->FieldName(), u"ID");
  EXPECT_EQ(DataSet->RecordCount(), FilterRowCount);
  DataSet->Last();
  DataSet->GetFieldValue(value, 0, false);
  EXPECT_EQ(value.AsInteger(), -5);
  DataSet->GetFieldValue(value, 0, true);
  EXPECT_EQ(value.AsInteger(), 10);
  EXPECT_FALSE(DataSet->IsDistinctApplied());

  // A reopening that fails puts the dataset back as it was before.
  bool failOnce = true;
  DataSet->BeforeOpen = [&](TDataSet&) {
    if (failOnce) {
      failOnce = false;
      throw std::runtime_error("no reopening");
    }
  };
  EXPECT_THROW(DataSet->ApplyProjection({"NAME"}, {""}), std::runtime_error);
  EXPECT_TRUE(DataSet->Active());
  EXPECT_EQ(DataSet->FieldCount(), 4);
  DataSet->BeforeOpen = nullptr;
}

// An SQL operator's projection, made in place, shows what the reopening
// shows: the same fields under the same names and the same rows, from the
// first row; one that keeps every field as it is changes none.
TEST_F(DataSetFiltersTest, OperatorProjectionShowsWhatTheReopeningShows) {
  struct TProjectionCase {
    const char* Name;
    std::vector<std::string> Fields, Aliases;
  };
  const std::vector<TProjectionCase> cases = {
      {"renamed and reordered", {"VAL", "ID"}, {"V", ""}},
      {"every field as it is", {"ID", "NAME", "VAL", "DATA"}, {"", "", "", "DATA"}},
      {"one field twice under one alias", {"ID", "ID"}, {"K", "K"}},
  };
  auto shown = [](TTableDataSet& d) {
    std::vector<std::u16string> rows;
    for (d.First(); !d.Eof(); d.Next()) {
      std::u16string row;
      for (int32_t i = 0; i < d.FieldCount(); ++i) row += d.Fields(i)->FieldName() + u"=" + d.Fields(i)->AsString() + u";";
      rows.push_back(row);
    }
    return rows;
  };
  for (const TProjectionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTableDataSet* reopened = Db.OpenDataSet("F", "BYID");
    reopened->ApplyProjection(c.Fields, c.Aliases);
    TTableDataSet* inPlace = Db.OpenDataSet("F", "BYID");
    inPlace->Next();
    inPlace->ApplyOperatorProjection(c.Fields, c.Aliases);
    EXPECT_TRUE(inPlace->Bof());
    ASSERT_EQ(inPlace->FieldCount(), reopened->FieldCount());
    EXPECT_EQ(inPlace->Fields(0)->AsString(), reopened->Fields(0)->AsString());
    EXPECT_EQ(shown(*inPlace), shown(*reopened));
    EXPECT_EQ(shown(*inPlace).size(), size_t(FilterRowCount));
  }
}

// The dataset keeps where each field lies in the record between reads; a
// projection made in place, a reopening and another dataset's cursor each
// lay the fields out anew, and every read after one finds the values at
// their new places (a NULL too).
TEST_F(DataSetFiltersTest, FieldReadsFollowTheCursorsFieldLayout) {
  DataSet->Last();
  DataSet->Edit();
  DataSet->FieldByName(u"VAL")->Clear();
  DataSet->Post();
  auto row = [](TDataSet& d) {
    std::u16string text;
    for (int32_t i = 0; i < d.FieldCount(); ++i)
      text += d.Fields(i)->IsNull() ? u"null;" : d.Fields(i)->AsString() + u";";
    return text;
  };
  DataSet->First();
  DataSet->Next();
  EXPECT_EQ(row(*DataSet), u"2;n2;20;null;");
  DataSet->ApplyOperatorProjection({"VAL", "NAME", "ID"}, {"", "", ""});
  EXPECT_EQ(row(*DataSet), u"10;n1;1;");
  DataSet->Last();
  EXPECT_EQ(row(*DataSet), u"null;n10;10;");
  DataSet->ApplyOperatorProjection({"ID", "VAL"}, {"", ""});
  EXPECT_EQ(row(*DataSet), u"1;10;");
  DataSet->Close();
  DataSet->Open();
  DataSet->Last();
  EXPECT_EQ(row(*DataSet), u"10;n10;null;null;");
  TTableDataSet* other = Db.OpenDataSet("F", "BYID");
  other->ApplyOperatorProjection({"NAME"}, {""});
  EXPECT_EQ(row(*other), u"n1;");
  EXPECT_EQ(row(*DataSet), u"10;n10;null;null;");
}

TEST_F(DataSetFiltersTest, CopyFieldValueMovesABlobBetweenDatasetsWithoutStreams) {
  DataSet->Last();
  DataSet->Edit();
  DataSet->FieldByName(u"DATA")->SetAsString(u"copied bytes");
  DataSet->Post();
  Db.CreateTable("G", {{"ID", aftInteger}, {"DATA", aftBlob}});
  TTableDataSet* dest = Db.OpenDataSet("G");
  dest->Append();
  DataSet->CopyFieldValue(0, false, 0, dest);
  DataSet->CopyFieldValue(3, false, 1, dest);
  dest->Post();
  dest->Close();
  dest->Open();
  EXPECT_EQ(dest->FieldByName(u"ID")->AsInteger(), 10);
  EXPECT_EQ(dest->FieldByName(u"DATA")->AsString(), u"copied bytes");
  EXPECT_EQ(DataSetNativeErrorOf([&] { DataSet->CopyFieldValue(0, false, 0, nullptr); }), 10503);
}

TEST_F(DataSetFiltersTest, AnSQLFilterHidesRows) {
  TZIXExpression filter(Cmp(doGE, Field(nullptr, "VAL"), Const(80)));
  DataSet->SetSQLFilter(&filter, nullptr, nullptr);
  DataSet->Refresh();
  EXPECT_EQ(Ids(), (std::vector<int32_t>{8, 9, 10}));
  EXPECT_EQ(DataSet->RecordCount(), 3);
  DataSet->SetSQLFilter(nullptr, nullptr, nullptr);
  DataSet->Refresh();
  EXPECT_EQ(Ids().size(), size_t(FilterRowCount));
}

// The count of a filtered view marks its rows in a bitmap in the order of
// the index it reads (record order without one). Read through another
// index afterwards, the view comes in that index's order, not the
// bitmap's: a join counts an input before it orders it for a merge.
TEST_F(DataSetFiltersTest, ACountedViewTakesTheOrderOfTheIndexSetAfterwards) {
  Db.CreateTable("G", {{"ID", aftInteger}, {"VAL", aftInteger}}, {{"BYVALDESC", {"VAL"}, {"DESC"}}});
  TTableDataSet* view = Db.OpenDataSet("G");
  for (int32_t id = 1; id <= FilterRowCount; ++id) {
    view->Append();
    view->FieldByName(u"ID")->SetAsInteger(id);
    view->FieldByName(u"VAL")->SetAsInteger(id * 10);
    view->Post();
  }
  // Opened as a query's operator opens its table: the first record is
  // read when first wanted, here by the switch of index after the count.
  view->Close();
  view->DeferReadAtNextOpen();
  view->Open();
  TZIXExpression filter(Cmp(doGE, Field(nullptr, "VAL"), Const(70)));
  view->SetSQLFilter(&filter, nullptr, nullptr);
  EXPECT_EQ(view->RecordCount(), 4);
  auto ids = [&] {
    std::vector<int32_t> seen;
    for (view->First(); !view->Eof(); view->Next()) seen.push_back(view->FieldByName(u"ID")->AsInteger());
    return seen;
  };
  view->SwitchToIndex("BYVALDESC");
  EXPECT_EQ(ids(), (std::vector<int32_t>{10, 9, 8, 7}));
  EXPECT_EQ(view->RecordCount(), 4);
  view->SwitchToIndex("");
  EXPECT_EQ(ids(), (std::vector<int32_t>{7, 8, 9, 10}));
  view->SetSQLFilter(nullptr, nullptr, nullptr);
}

}  // namespace

namespace {

// A filtered count over a table of many pages reads the pages the cache
// lacks in runs: what it counts must still be the session's own view, its
// uncommitted changes (pages only the cache holds) included, before and
// after they are rolled back and committed.
TEST(DataSetFilteredCount, CountsTheSessionsOwnChangesOverManyPages) {
  constexpr int32_t rowCount = 3000;
  TDataSetFixture db;
  db.CreateTable("M", {{"ID", aftInteger}, {"MOBILE", aftWideString, 40}}, {{"BYID", {"ID"}, {}, true}});
  TTableDataSet* data = db.OpenDataSet("M", "BYID");
  auto mobileOf = [](int32_t id, bool marked) {
    return AnsiToWide((marked ? "0912" : "0935") + std::to_string(1000000 + id));
  };
  db.Database->StartTransaction();
  for (int32_t id = 1; id <= rowCount; ++id) {
    data->Append();
    data->FieldByName(u"ID")->SetAsInteger(id);
    data->FieldByName(u"MOBILE")->SetAsString(mobileOf(id, id % 5 == 0));
    data->Post();
  }
  db.Database->Commit();
  auto count = [&] {
    data->SetFilter(u"MOBILE LIKE '%912%'");
    data->SetFiltered(true);
    const int32_t found = data->RecordCount();
    data->SetFiltered(false);
    return found;
  };
  // The rows whose mobile holds "912", some of them unmarked ones.
  auto expected = [&](bool seventhMarked) {
    int32_t holding = 0;
    for (int32_t id = 1; id <= rowCount; ++id)
      holding += mobileOf(id, id % 5 == 0 || (seventhMarked && id % 7 == 0)).find(u"912") != std::u16string::npos;
    return holding;
  };
  ASSERT_EQ(count(), expected(false));
  ASSERT_GT(expected(true), expected(false) + 300);
  // Every seventh row marked in a transaction of this session.
  auto markEverySeventh = [&] {
    db.Database->StartTransaction();
    for (data->First(); !data->Eof(); data->Next()) {
      const int32_t id = data->FieldByName(u"ID")->AsInteger();
      if (id % 7 != 0) continue;
      data->Edit();
      data->FieldByName(u"MOBILE")->SetAsString(mobileOf(id, true));
      data->Post();
    }
  };
  markEverySeventh();
  EXPECT_EQ(count(), expected(true));
  db.Database->Rollback();
  EXPECT_EQ(count(), expected(false));
  markEverySeventh();
  db.Database->Commit();
  EXPECT_EQ(count(), expected(true));
}

}  // namespace

namespace {

// A filtered view in an index's order over many index leaves and record
// pages, rows deleted among them: its count, its rows in order and their
// record numbers are those of the rows the filter keeps, in the index's
// order, for NULLs, NOT LIKE, escapes and letter case ignored.
TEST(DataSetFilteredCount, AFilteredIndexViewHoldsTheModelsRowsInIndexOrder) {
  constexpr int32_t rowCount = 2500;
  // A prime above the row count: the names' order is not the rows' order.
  constexpr int32_t nameModulus = 2503;
  struct TRow {
    int32_t ID;
    std::u16string Name;
    std::optional<std::u16string> Mobile;
    std::string Note;
  };
  auto rowOf = [](int32_t id) {
    char name[16];
    std::snprintf(name, sizeof name, "n%05d", (id * 7919) % nameModulus);
    TRow row{id, AnsiToWide(name), std::nullopt, id % 3 == 0 ? "xAbx" : (id % 3 == 1 ? "xaBx" : "x%x")};
    if (id % 11 != 0) row.Mobile = AnsiToWide((id % 4 == 0 ? "0912" : "0935") + std::to_string(100000 + id));
    return row;
  };
  TDataSetFixture db;
  db.CreateTable("P", {{"ID", aftInteger}, {"NAME", aftWideString, 20}, {"MOBILE", aftWideString, 20},
                       {"NOTE", aftString, 10}},
                 {{"BYID", {"ID"}, {}, true}, {"BYNAME", {"NAME"}, {}, true}});
  TTableDataSet* data = db.OpenDataSet("P", "BYNAME");
  db.Database->StartTransaction();
  for (int32_t id = 1; id <= rowCount; ++id) {
    const TRow row = rowOf(id);
    data->Append();
    data->FieldByName(u"ID")->SetAsInteger(id);
    data->FieldByName(u"NAME")->SetAsString(row.Name);
    if (row.Mobile) data->FieldByName(u"MOBILE")->SetAsString(*row.Mobile);
    data->FieldByName(u"NOTE")->SetAsString(AnsiToWide(row.Note));
    data->Post();
  }
  db.Database->Commit();
  // Every thirteenth row deleted: gaps in the pages and the leaves.
  for (data->First(); !data->Eof();) {
    if (data->FieldByName(u"ID")->AsInteger() % 13 == 0)
      data->Delete();
    else
      data->Next();
  }
  std::vector<TRow> rowsByName;
  for (int32_t id = 1; id <= rowCount; ++id)
    if (id % 13 != 0) rowsByName.push_back(rowOf(id));
  std::sort(rowsByName.begin(), rowsByName.end(), [](const TRow& a, const TRow& b) { return a.Name < b.Name; });
  auto contains = [](const std::u16string& text, const std::u16string& part) {
    return text.find(part) != std::u16string::npos;
  };
  struct TCase {
    std::u16string Filter;
    TFilterOptions Options;
    std::function<bool(const TRow&)> Keeps;
  };
  // A NULL mobile matches as an empty text.
  const std::vector<TCase> cases = {
      {u"MOBILE LIKE '%912%'", 0, [&](const TRow& r) { return r.Mobile && contains(*r.Mobile, u"912"); }},
      {u"MOBILE NOT LIKE '%912%'", 0, [&](const TRow& r) { return !r.Mobile || !contains(*r.Mobile, u"912"); }},
      {u"MOBILE LIKE '%'", 0, [](const TRow&) { return true; }},
      {u"(MOBILE LIKE '%12%') OR (MOBILE LIKE '%35%')", 0,
       [&](const TRow& r) { return r.Mobile && (contains(*r.Mobile, u"12") || contains(*r.Mobile, u"35")); }},
      {u"NOTE LIKE '%ab%'", foCaseInsensitive, [](const TRow& r) { return r.Note != "x%x"; }},
      {u"NOTE LIKE '%ab%'", 0, [](const TRow&) { return false; }},
      {u"NOTE LIKE '%Ab%'", 0, [](const TRow& r) { return r.Note == "xAbx"; }},
      {u"NOTE LIKE 'x!%%' ESCAPE '!'", 0, [](const TRow& r) { return r.Note == "x%x"; }},
  };
  // The view in the name index's order, and one in the table's own order
  // (the rows' order: deletes move no record).
  std::vector<TRow> rowsByID = rowsByName;
  std::sort(rowsByID.begin(), rowsByID.end(), [](const TRow& a, const TRow& b) { return a.ID < b.ID; });
  TTableDataSet* plain = db.OpenDataSet("P");
  for (const auto& [view, ordered, order] : {std::tuple{data, &rowsByName, "by name"},
                                             std::tuple{plain, &rowsByID, "unindexed"}}) {
    for (const TCase& testCase : cases) {
      const std::string label = WideToUtf8(testCase.Filter) + ", " + order;
      std::vector<int32_t> expected;
      for (const TRow& row : *ordered)
        if (testCase.Keeps(row)) expected.push_back(row.ID);
      view->SetFilterOptions(testCase.Options);
      view->SetFilter(testCase.Filter);
      view->SetFiltered(true);
      EXPECT_EQ(view->RecordCount(), int32_t(expected.size())) << label;
      std::vector<int32_t> seen;
      for (view->First(); !view->Eof(); view->Next()) {
        seen.push_back(view->FieldByName(u"ID")->AsInteger());
        if (seen.size() % 97 == 1) {
          EXPECT_EQ(view->RecNo(), int32_t(seen.size())) << label;
        }
      }
      EXPECT_EQ(seen, expected) << label;
      if (expected.size() > 10) {
        view->SetRecNo(int32_t(expected.size()) - 3);
        EXPECT_EQ(view->FieldByName(u"ID")->AsInteger(), expected[expected.size() - 4]) << label;
      }
      view->SetFiltered(false);
    }
  }
}

}  // namespace

// A wide table's projection of every field as it is, named in any case,
// and one that swaps two fields each show what the reopening shows: the
// swapped one is not taken for the table as it is.
TEST_F(DataSetFiltersTest, OperatorProjectionOfAWideTableKnowsAFieldByItsPlace) {
  constexpr int32_t Width = 12;
  std::vector<TColumn> columns;
  std::vector<std::string> asIs, swapped;
  const std::vector<std::string> aliases(static_cast<size_t>(Width), std::string());
  for (int32_t i = 0; i < Width; ++i) {
    columns.push_back({"C" + std::to_string(i), aftInteger});
    asIs.push_back("c" + std::to_string(i));
  }
  swapped = asIs;
  std::swap(swapped[3], swapped[7]);
  Db.CreateTable("W", columns);
  TTableDataSet* writer = Db.OpenDataSet("W");
  writer->Append();
  for (int32_t i = 0; i < Width; ++i) writer->Fields(i)->SetAsInteger(100 + i);
  writer->Post();
  auto row = [](TDataSet& d) {
    std::u16string text;
    for (int32_t i = 0; i < d.FieldCount(); ++i) text += d.Fields(i)->FieldName() + u"=" + d.Fields(i)->AsString() + u";";
    return text;
  };
  for (const auto& fields : {asIs, swapped}) {
    TTableDataSet* reopened = Db.OpenDataSet("W");
    reopened->ApplyProjection(fields, aliases);
    TTableDataSet* inPlace = Db.OpenDataSet("W");
    inPlace->ApplyOperatorProjection(fields, aliases);
    EXPECT_EQ(row(*inPlace), row(*reopened));
    // Column Cn holds 100 + n.
    ASSERT_EQ(inPlace->FieldCount(), Width);
    for (int32_t i = 0; i < Width; ++i)
      EXPECT_EQ(inPlace->Fields(i)->AsInteger(), 100 + std::stoi(fields[size_t(i)].substr(1))) << fields[size_t(i)];
  }
}
