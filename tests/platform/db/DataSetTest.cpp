/*
 * Tests TDataSet behaviour through a TVectorDataSet over a six-row NumberedTable. It covers event
 * order, posting and its refusals, required fields, nested control disabling, calculated fields,
 * filters and searches, bookmarks, error handlers, the window of record buffers, the deferred read
 * at open and the field name index. The fixture names the dataset Main, which is why the dataset
 * errors begin "Main:", and it hangs a TDataSource and a TRecordingLink on it so that link notices
 * can be taken and compared. The table's Rows are keyed 10 to 60, with column 1 Amount at twice
 * the key and column 2 Name, as the assertions rely on.
 */
#include "platform/db/DataSet.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/db/Application.h"
#include "tests/platform/db/DataSetTestSupport.h"

namespace {

// Records each exception the dataset hands to the application instead of raising, and answers
// every box mrOk.
class TRecordingApplication : public TApplicationServices {
 public:
  std::vector<std::string> Handled;
  void HandleException(TComponent*, const std::exception& error) override { Handled.push_back(error.what()); }
  void ProcessMessages() override {}
  TModalResult MessageDlg(const std::u16string&, TMsgDlgType, TMsgDlgButtons) override { return mrOk; }
};

class DataSetTest : public ::testing::Test {
 protected:
  // Members are declared Table, DataSet, Source, Link, so DataSet is built after its table.
  // Destruction runs in reverse, freeing link and source before the dataset.
  DataSetTest() : Table(NumberedTable(6)), DataSet(Table) {
    DataSet.SetName(u"Main");
    Source.SetDataSet(&DataSet);
    Link.SetDataSource(&Source);
  }

  // Walks from First to Eof, so it obeys any active filter and leaves the cursor at the end.
  std::vector<int32_t> VisibleKeys() {
    std::vector<int32_t> keys;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) keys.push_back(DataSet.FieldByName(u"ID")->AsInteger());
    return keys;
  }

  std::shared_ptr<TVectorTable> Table;
  TVectorDataSet DataSet;
  TDataSource Source;
  TRecordingLink Link;
};

// One step of the event test: a name for failure messages, the action, and the events it must fire
// in order.
struct TEventStep {
  const char* Name;
  std::function<void(TDataSet&)> Action;
  std::vector<std::string> Events;
};

}  // namespace

TEST_F(DataSetTest, EventsFireInTheirOrder) {
  std::vector<std::string> log;
  RecordDataSetEvents(DataSet, log);
  // The steps share one dataset and each starts from where the last one left it. "Next at the end"
  // follows Last, so it fires only BeforeScroll. Moving off the edited record posts it before
  // scrolling, and Delete scrolls before AfterDelete.
  const TEventStep steps[] = {
      {"Open", [](TDataSet& d) { d.Open(); }, {"BeforeOpen", "AfterOpen", "AfterScroll"}},
      {"Next", [](TDataSet& d) { d.Next(); }, {"BeforeScroll", "AfterScroll"}},
      {"Last", [](TDataSet& d) { d.Last(); }, {"BeforeScroll", "AfterScroll"}},
      {"Next at the end", [](TDataSet& d) { d.Next(); }, {"BeforeScroll"}},
      {"Insert", [](TDataSet& d) { d.Insert(); }, {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"Post", [](TDataSet& d) { d.FieldByName(u"ID")->SetAsInteger(15); d.Post(); }, {"BeforePost", "AfterPost"}},
      {"Edit", [](TDataSet& d) { d.Edit(); }, {"BeforeEdit", "AfterEdit"}},
      {"Cancel", [](TDataSet& d) { d.Cancel(); }, {"BeforeCancel", "AfterCancel"}},
      {"Edit and move", [](TDataSet& d) { d.Edit(); d.FieldByName(u"Amount")->SetAsInteger(1); d.Prior(); },
       {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}},
      {"Delete", [](TDataSet& d) { d.Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {"Refresh", [](TDataSet& d) { d.Refresh(); }, {"BeforeRefresh", "AfterRefresh"}},
      {"Close", [](TDataSet& d) { d.Close(); }, {"BeforeClose", "AfterClose"}},
  };
  for (const TEventStep& step : steps) {
    log.clear();
    step.Action(DataSet);
    EXPECT_EQ(log, step.Events) << step.Name;
  }
}

// With no rows there is no record to scroll to, so Bof, Eof and IsEmpty all hold after open.
TEST_F(DataSetTest, OpeningAnEmptyDatasetRaisesNoAfterScroll) {
  Table->Rows.clear();
  std::vector<std::string> log;
  RecordDataSetEvents(DataSet, log);
  DataSet.Open();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen", "AfterOpen"}));
  EXPECT_TRUE(DataSet.Bof());
  EXPECT_TRUE(DataSet.Eof());
  EXPECT_TRUE(DataSet.IsEmpty());
}

// A BeforePost that raises leaves the dataset in edit with the new value still in the buffer,
// while the table keeps 20. Once the handler is removed, the same Post writes 999.
TEST_F(DataSetTest, ARaisingBeforePostLeavesTheRecordInEdit) {
  DataSet.Open();
  DataSet.BeforePost = [](TDataSet&) { throw EDatabaseError("refused"); };
  DataSet.Edit();
  DataSet.FieldByName(u"Amount")->SetAsInteger(999);
  EXPECT_THROW(DataSet.Post(), EDatabaseError);
  EXPECT_EQ(DataSet.State(), dsEdit);
  EXPECT_TRUE(DataSet.Modified());
  EXPECT_EQ(DataSet.FieldByName(u"Amount")->AsInteger(), 999);
  EXPECT_EQ(TVectorTable::IntOf(Table->Rows[10][1]), 20);
  DataSet.BeforePost = nullptr;
  DataSet.Post();
  EXPECT_EQ(TVectorTable::IntOf(Table->Rows[10][1]), 999);
}

// Name is column 2. Marking it required makes Post raise before anything is written, so no post is
// counted, the table keeps six rows and the record stays in insert to be completed.
TEST_F(DataSetTest, AMissingRequiredFieldRaisesBeforeTheRecordIsWritten) {
  Table->Columns[2].Required = true;
  DataSet.Open();
  DataSet.Append();
  DataSet.FieldByName(u"Amount")->SetAsInteger(5);
  try {
    DataSet.Post();
    FAIL() << "posted without the required field";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Main: Field 'Name' must have a value");
  }
  EXPECT_EQ(DataSet.PostCount, 0);
  EXPECT_EQ(DataSet.State(), dsInsert);
  EXPECT_EQ(Table->Rows.size(), 6u);
  DataSet.FieldByName(u"Name")->SetAsString(u"x");
  DataSet.Post();
  EXPECT_EQ(DataSet.PostCount, 1);
}

TEST_F(DataSetTest, NestedDisableControlsGiveOneChangeAfterTheLastEnable) {
  DataSet.Open();
  // Drains the notices from the open so that only those below are compared.
  Link.Take();
  DataSet.DisableControls();
  DataSet.DisableControls();
  DataSet.Next();
  DataSet.Last();
  // The first Enable only lowers the nesting count; links hear nothing until it returns to zero,
  // and then a single "change" stands for both moves.
  DataSet.EnableControls();
  EXPECT_TRUE(Link.Take().empty());
  DataSet.EnableControls();
  EXPECT_EQ(Link.Take(), (std::vector<std::string>{"change"}));
  EXPECT_FALSE(DataSet.ControlsDisabled());

  DataSet.DisableControls();
  DataSet.Edit();
  DataSet.EnableControls();
  // A state change made while controls were disabled is delivered on enabling, ahead of the data
  // change.
  EXPECT_EQ(Link.Take(), (std::vector<std::string>{"editing:1", "change"}));
}

TEST_F(DataSetTest, CalculatedFieldsReadNullUntilAssigned) {
  auto* twice = DataSet.InsertComponent(std::make_unique<TIntegerField>());
  twice->SetFieldName(u"Twice");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(&DataSet);
  auto* never = DataSet.InsertComponent(std::make_unique<TWideStringField>());
  never->SetFieldName(u"Never");
  never->SetSize(10);
  never->SetFieldKind(fkCalculated);
  never->SetDataSet(&DataSet);
  DataSet.OnCalcFields = [](TDataSet& d) {
    int32_t id = d.FieldByName(u"ID")->AsInteger();
    // Only IDs 20, 40 and 60 get a Twice value, so the other rows must read null; the calculated
    // values must not carry over from one record to the next.
    if (id % 20 == 0) d.FieldByName(u"Twice")->SetAsInteger(id * 2);
  };
  DataSet.Open();
  // Written as each calculated field's size plus one: 4 for the integer and 22 for the
  // ten-character wide string.
  EXPECT_EQ(DataSet.CalcFieldsSize(), (4 + 1) + (22 + 1));
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
    int32_t id = DataSet.FieldByName(u"ID")->AsInteger();
    EXPECT_EQ(twice->IsNull(), id % 20 != 0) << id;
    if (id % 20 == 0) {
      EXPECT_EQ(twice->AsInteger(), id * 2);
    }
    EXPECT_TRUE(never->IsNull());
  }
  DataSet.Close();
  EXPECT_EQ(DataSet.FieldCount(), 2) << "default fields go with the closing, persistent ones stay";
}

TEST_F(DataSetTest, AnOnFilterRecordThatNeverSetsAcceptShowsEveryRow) {
  int32_t calls = 0;
  // The handler never sets accept, so every row must pass.
  DataSet.SetOnFilterRecord([&calls](TDataSet&, bool&) { ++calls; });
  DataSet.SetFiltered(true);
  DataSet.Open();
  EXPECT_EQ(VisibleKeys(), (std::vector<int32_t>{10, 20, 30, 40, 50, 60}));
  EXPECT_GT(calls, 0);
}

TEST_F(DataSetTest, OnFilterRecordReadsTheRecordUnderTest) {
  // The handler runs in dsFilter and reads the candidate record, accepting 20, 40 and 60.
  DataSet.SetOnFilterRecord([](TDataSet& d, bool& accept) {
    EXPECT_EQ(d.State(), dsFilter);
    accept = d.FieldByName(u"ID")->AsInteger() % 20 == 0;
  });
  DataSet.SetFiltered(true);
  DataSet.Open();
  EXPECT_EQ(VisibleKeys(), (std::vector<int32_t>{20, 40, 60}));
  EXPECT_EQ(DataSet.RecordCount(), 3);
  DataSet.Last();
  // RecNo counts only visible records, so the last one is 3, not 6.
  EXPECT_EQ(DataSet.RecNo(), 3);
}

TEST_F(DataSetTest, ARaisingFilterHandlerReachesTheApplicationAndTheScanGoesOn) {
  TRecordingApplication application;
  TApplicationScope scope(application);
  DataSet.SetOnFilterRecord([](TDataSet& d, bool& accept) {
    // ID 30 raises before accept is set and still shows, so a raising handler leaves the record
    // accepted. ID 50 is refused. The error goes to the recording application, and the dataset
    // ends in dsBrowse.
    if (d.FieldByName(u"ID")->AsInteger() == 30) throw EDatabaseError("filter failed");
    accept = d.FieldByName(u"ID")->AsInteger() != 50;
  });
  DataSet.SetFiltered(true);
  DataSet.Open();
  EXPECT_EQ(VisibleKeys(), (std::vector<int32_t>{10, 20, 30, 40, 60}));
  ASSERT_FALSE(application.Handled.empty());
  EXPECT_EQ(application.Handled.front(), "filter failed");
  EXPECT_EQ(DataSet.State(), dsBrowse);
}

TEST_F(DataSetTest, FindFirstObeysTheFilterHandlerWithoutFiltering) {
  // IDs of 35 or more pass: 40, 50 and 60. Filtered stays off, so only the Find calls use the
  // handler.
  DataSet.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName(u"ID")->AsInteger() >= 35; });
  DataSet.Open();
  EXPECT_TRUE(DataSet.FindFirst());
  EXPECT_EQ(DataSet.FieldByName(u"ID")->AsInteger(), 40);
  EXPECT_TRUE(DataSet.FindNext());
  EXPECT_EQ(DataSet.FieldByName(u"ID")->AsInteger(), 50);
  EXPECT_TRUE(DataSet.FindLast());
  EXPECT_EQ(DataSet.FieldByName(u"ID")->AsInteger(), 60);
  // Past the last match FindNext fails, Found turns false and the cursor stays on 60.
  EXPECT_FALSE(DataSet.FindNext());
  EXPECT_FALSE(DataSet.Found());
  EXPECT_EQ(DataSet.FieldByName(u"ID")->AsInteger(), 60);
  EXPECT_EQ(VisibleKeys().size(), 6u) << "the dataset itself stays unfiltered";
}

// Rows 30 and 40 get names differing in case. Locate matches whole keys with case by default;
// loPartialKey matches a prefix and loCaseInsensitive ignores case. A failed search leaves the
// cursor on 10, where First put it. Several fields take a Variant array, one value per field.
TEST_F(DataSetTest, LocateAndLookup) {
  Table->Rows[30][2] = TVectorTable::Text(u"Tehran", 20);
  Table->Rows[40][2] = TVectorTable::Text(u"tabriz", 20);
  DataSet.Open();
  struct {
    const char16_t* Key;
    TLocateOptions Options;
    int32_t Found;  // 0: none
  } cases[] = {
      {u"Tehran", 0, 30}, {u"tehran", 0, 0}, {u"tehran", loCaseInsensitive, 30}, {u"Teh", 0, 0},
      {u"Teh", loPartialKey, 30}, {u"TAB", loPartialKey | loCaseInsensitive, 40}, {u"Shiraz", loPartialKey, 0},
  };
  for (const auto& testCase : cases) {
    DataSet.First();
    bool found = DataSet.Locate(u"Name", Variant(testCase.Key), testCase.Options);
    EXPECT_EQ(found, testCase.Found != 0) << WideToUtf8(testCase.Key);
    EXPECT_EQ(DataSet.FieldByName(u"ID")->AsInteger(), found ? testCase.Found : 10) << WideToUtf8(testCase.Key);
  }
  EXPECT_TRUE(DataSet.Locate(u"ID;Amount", Variant::Array({Variant(50), Variant(100)}), 0));
  EXPECT_FALSE(DataSet.Locate(u"ID;Amount", Variant::Array({Variant(50), Variant(101)}), 0));

  DataSet.First();
  // Lookup returns one value for one result field and an array for several, null when nothing
  // matches, and leaves the cursor where it was.
  EXPECT_EQ(DataSet.Lookup(u"ID", Variant(40), u"Amount"), Variant(80));
  EXPECT_EQ(DataSet.Lookup(u"ID", Variant(40), u"Amount;Name"),
            Variant::Array({Variant(80), Variant(u"tabriz")}));
  EXPECT_TRUE(DataSet.Lookup(u"ID", Variant(41), u"Amount").IsNull());
  EXPECT_EQ(DataSet.FieldByName(u"ID")->AsInteger(), 10) << "Lookup does not move";
  DataSet.Next();
  EXPECT_EQ(DataSet.FieldByName(u"ID")->AsInteger(), 20);
}

TEST_F(DataSetTest, Bookmarks) {
  DataSet.Open();
  // MoveBy(3) from 10 lands on 40.
  DataSet.MoveBy(3);
  TBookmark fourth = DataSet.GetBookmark();
  ASSERT_EQ(fourth.size(), 4u);
  DataSet.First();
  TBookmark first = DataSet.GetBookmark();
  EXPECT_LT(DataSet.CompareBookmarks(first, fourth), 0);
  EXPECT_GT(DataSet.CompareBookmarks(fourth, first), 0);
  // An empty bookmark sorts after any real one, in either argument order.
  EXPECT_EQ(DataSet.CompareBookmarks(first, TBookmark()), -1);
  EXPECT_EQ(DataSet.CompareBookmarks(TBookmark(), first), 1);
  DataSet.GotoBookmark(fourth);
  EXPECT_EQ(DataSet.FieldByName(u"ID")->AsInteger(), 40);
  EXPECT_EQ(DataSet.RecNo(), 4);
  DataSet.Insert();
  EXPECT_FALSE(DataSet.BookmarkAvailable()) << "a record being inserted has no bookmark";
  EXPECT_TRUE(DataSet.GetBookmark().empty());
  DataSet.Cancel();
  EXPECT_EQ(DataSet.FieldByName(u"ID")->AsInteger(), 40) << "cancel returns to the record before the insert";
  // Deleting 40 makes its bookmark invalid, and going to it raises, while the first bookmark stays
  // valid.
  DataSet.Delete();
  EXPECT_FALSE(DataSet.BookmarkValid(fourth));
  EXPECT_TRUE(DataSet.BookmarkValid(first));
  EXPECT_THROW(DataSet.GotoBookmark(fourth), EDatabaseError);
}

// A raising OnNewRecord undoes the insert: the dataset is back in browse on 20 with a single
// filled buffer.
TEST_F(DataSetTest, AFailingOnNewRecordUndoesTheInsert) {
  DataSet.Open();
  DataSet.Next();
  DataSet.OnNewRecord = [](TDataSet&) { throw EDatabaseError("no new records"); };
  EXPECT_THROW(DataSet.Insert(), EDatabaseError);
  EXPECT_EQ(DataSet.State(), dsBrowse);
  EXPECT_EQ(DataSet.FieldByName(u"ID")->AsInteger(), 20);
  EXPECT_EQ(DataSet.FilledBufferCount(), 1);
}

TEST_F(DataSetTest, EditOfAnEmptyDatasetInserts) {
  Table->Rows.clear();
  DataSet.Open();
  // Editing with no record to edit turns into an insert.
  DataSet.Edit();
  EXPECT_EQ(DataSet.State(), dsInsert);
}

TEST_F(DataSetTest, ErrorHandlersMayRetryOrAbort) {
  DataSet.Open();
  TVectorRow removed = Table->Rows[10];
  // Removing row 10 behind the dataset's back makes Edit of that record fail.
  Table->Rows.erase(10);
  int32_t calls = 0;
  DataSet.OnEditError = [&](TDataSet&, EDatabaseError& error, TDataAction& action) {
    ++calls;
    EXPECT_STREQ(error.what(), "Main: Record was deleted by another user");
    Table->Rows[10] = removed;
    // The handler puts the row back and asks for a retry, so the second attempt succeeds and the
    // handler runs only once.
    action = daRetry;
  };
  DataSet.Edit();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(DataSet.State(), dsEdit);
  DataSet.Cancel();

  Table->Rows.erase(10);
  DataSet.OnEditError = [](TDataSet&, EDatabaseError&, TDataAction& action) { action = daAbort; };
  // daAbort turns the failure into EAbort. With no handler the EDatabaseError itself propagates
  // and the dataset stays in browse.
  EXPECT_THROW(DataSet.Edit(), EAbort);
  DataSet.OnEditError = nullptr;
  EXPECT_THROW(DataSet.Edit(), EDatabaseError);
  EXPECT_EQ(DataSet.State(), dsBrowse);
}

// The cases run in order on one dataset, so each relies on the state the previous ones left:
// closed, then open, then read-only. Dataset errors carry the dataset's name; the field access
// error names the field instead.
TEST_F(DataSetTest, ChecksNameTheDataset) {
  struct {
    const char* Name;
    std::function<void()> Action;
    const char* Message;
  } cases[] = {
      {"Next on a closed dataset", [&] { DataSet.Next(); }, "Main: Cannot perform this operation on a closed dataset"},
      {"unknown field", [&] { DataSet.FieldByName(u"Nope"); }, "Main: Field 'Nope' not found"},
      {"post in browse", [&] { DataSet.Open(); DataSet.Post(); }, "Main: Dataset not in edit or insert mode"},
      {"read-only", [&] { DataSet.ReadOnly = true; DataSet.Edit(); }, "Main: Cannot modify a read-only dataset"},
      {"field access", [&] { DataSet.FieldByName(u"ID")->AsBoolean(); }, "Cannot access field 'ID' as type Boolean"},
      {"delete of nothing", [&] { Table->Rows.clear(); DataSet.Refresh(); DataSet.Delete(); },
       "Main: Cannot perform this operation on an empty dataset"},
  };
  for (const auto& testCase : cases) {
    try {
      testCase.Action();
      ADD_FAILURE() << testCase.Name << " did not raise";
    } catch (const EDatabaseError& error) {
      EXPECT_STREQ(error.what(), testCase.Message) << testCase.Name;
    }
  }
}

TEST_F(DataSetTest, BufferCountFollowsTheLargestLink) {
  DataSet.Open();
  DataSet.MoveBy(3);
  EXPECT_EQ(DataSet.BufferCount(), 1);
  TRecordingLink grid;
  grid.SetBufferCount(5);
  // The largest link wins. Starting on 40 the window grows after the current record first, but
  // only 50 and 60 follow, so 20 and 30 fill the rest before it. That gives 20 to 60 with the
  // current record at index 2.
  grid.SetDataSource(&Source);
  // The window grows after the current record first, then before it.
  EXPECT_EQ(DataSet.BufferCount(), 5);
  std::vector<int32_t> window;
  for (int32_t i = 0; i < DataSet.FilledBufferCount(); ++i) window.push_back(DataSet.BufferKey(i));
  EXPECT_EQ(window, (std::vector<int32_t>{20, 30, 40, 50, 60}));
  EXPECT_EQ(DataSet.ActiveRecord(), 2);
  EXPECT_EQ(grid.ActiveRecord(), 2);
  EXPECT_EQ(grid.RecordCount(), 5);
  // The test expects one live buffer beyond the five in the window.
  EXPECT_EQ(DataSet.LiveBuffers(), 6);

  grid.SetBufferCount(2);
  EXPECT_EQ(DataSet.BufferCount(), 2);
  EXPECT_EQ(DataSet.FieldByName(u"ID")->AsInteger(), 40);
  // Shrinking to two keeps 40 current, and the grid's row is the dataset's active buffer less the
  // grid's first record.
  EXPECT_EQ(grid.ActiveRecord(), DataSet.ActiveRecord() - grid.FirstRecord());
  EXPECT_EQ(DataSet.LiveBuffers(), 3);
  grid.SetDataSource(nullptr);
  EXPECT_EQ(DataSet.BufferCount(), 1);
  EXPECT_EQ(DataSet.FieldByName(u"ID")->AsInteger(), 40);
  DataSet.Close();
  // Closing releases every buffer.
  EXPECT_EQ(DataSet.LiveBuffers(), 0);
}

TEST_F(DataSetTest, FieldValuesReadAndWriteSeveralFields) {
  DataSet.Open();
  // Spaces around the separator are accepted. Several names give an array, and a single name gives
  // a plain Variant.
  EXPECT_EQ(DataSet.FieldValues(u"ID; Amount"), Variant::Array({Variant(10), Variant(20)}));
  DataSet.Edit();
  DataSet.SetFieldValues(u"Amount;Name", Variant::Array({Variant(7), Variant(u"seven")}));
  DataSet.Post();
  EXPECT_EQ(DataSet.FieldValues(u"Amount"), Variant(7));
  EXPECT_EQ(DataSet.FieldByName(u"Name")->AsString(), u"seven");
}

// An open that leaves its read to whoever positions the cursor: whatever
// looks at the window first sees what a full open shows.
TEST(DataSetDeferredRead, WhateverLooksFirstSeesTheFirstRecord) {
  struct TCase {
    const char* Name;
    std::function<std::string(TVectorDataSet&)> Look;
  };
  auto keyOf = [](TDataSet& d) { return std::to_string(d.FieldByName(u"ID")->AsInteger()); };
  const TCase cases[] = {
      {"a field", [&](TVectorDataSet& d) { return keyOf(d); }},
      {"Eof", [](TVectorDataSet& d) { return std::to_string(d.Eof()); }},
      {"Bof", [](TVectorDataSet& d) { return std::to_string(d.Bof()); }},
      {"IsEmpty", [](TVectorDataSet& d) { return std::to_string(d.IsEmpty()); }},
      {"the filled buffers", [](TVectorDataSet& d) { return std::to_string(d.FilledBufferCount()); }},
      {"Next", [&](TVectorDataSet& d) { d.Next(); return keyOf(d); }},
      {"Prior", [&](TVectorDataSet& d) { d.Prior(); return keyOf(d) + std::to_string(d.Bof()); }},
      {"a bookmark", [&](TVectorDataSet& d) {
         TBookmark mark = d.GetBookmark();
         d.Last();
         d.GotoBookmark(mark);
         return keyOf(d);
       }},
      {"Edit and Post", [&](TVectorDataSet& d) {
         d.Edit();
         d.FieldByName(u"Amount")->SetAsInteger(5);
         d.Post();
         // The result joins the current key with the Amount stored for row 10, so a post on the
         // first record gives "10/5".
         return keyOf(d) + "/" + std::to_string(d.Table().IntOf(d.Table().Rows.at(10)[1]));
       }},
      {"Delete", [&](TVectorDataSet& d) {
         d.Delete();
         // Deleting the first record moves to 20 and leaves no row 10 in the table.
         return keyOf(d) + "/" + std::to_string(d.Table().Rows.count(10));
       }},
      {"Refresh", [&](TVectorDataSet& d) { d.Refresh(); return keyOf(d); }},
      {"First", [&](TVectorDataSet& d) { d.First(); return keyOf(d); }},
  };
  for (const TCase& c : cases) {
    TVectorDataSet full(NumberedTable(3));
    full.Open();
    const std::string expected = c.Look(full);
    TVectorDataSet deferred(NumberedTable(3));
    deferred.DeferReadAtNextOpen();
    deferred.Open();
    EXPECT_EQ(deferred.FetchCount, 0) << c.Name;
    EXPECT_EQ(c.Look(deferred), expected) << c.Name;
  }
}

// The open asked to leave its read undone reads nothing when First follows;
// the next open reads as ever, and a shown dataset never defers.
TEST(DataSetDeferredRead, FirstReadsOnceAndOnlyTheNextOpenDefers) {
  TVectorDataSet data(NumberedTable(3));
  data.DeferReadAtNextOpen();
  data.Open();
  data.First();
  EXPECT_EQ(data.FetchCount, 1);
  EXPECT_EQ(data.FieldByName(u"ID")->AsInteger(), 10);
  data.Close();
  data.FetchCount = 0;
  data.Open();
  EXPECT_EQ(data.FetchCount, 1);
  data.Close();

  TDataSource source;
  source.SetDataSet(&data);
  TRecordingLink link;
  link.SetDataSource(&source);
  data.FetchCount = 0;
  data.DeferReadAtNextOpen();
  data.Open();
  EXPECT_EQ(data.FetchCount, 1);
  EXPECT_EQ(link.Take(), (std::vector<std::string>{"active:1"}));
}

// Past a few fields FindField answers through an index of the names: it
// must answer as the search in field order does while fields come, go and
// are renamed.
TEST(DataSetFields, FindFieldAnswersAsTheSearchInFieldOrderWhateverTheCount) {
  TVectorDataSet data(NumberedTable(1));
  // Calculated fields are used so fields can be added by name without any table column.
  auto add = [&](const std::u16string& name) {
    auto* field = data.InsertComponent(std::make_unique<TIntegerField>());
    field->SetFieldName(name);
    field->SetFieldKind(fkCalculated);
    field->SetDataSet(&data);
    return static_cast<TField*>(field);
  };
  std::vector<TField*> fields;
  // Twenty fields, enough to go past the few that FindField searches in field order.
  for (int32_t i = 0; i < 20; ++i) fields.push_back(add(u"F" + AnsiToWide(std::to_string(i))));
  EXPECT_EQ(data.FindField(u"f7"), fields[7]);
  EXPECT_EQ(data.FindField(u"F20"), nullptr);
  // Names clash without regard to case, both when a field is added and when one is renamed.
  EXPECT_THROW(add(u"f19"), EDatabaseError);
  EXPECT_THROW(fields[3]->SetFieldName(u"f4"), EDatabaseError);
  fields[3]->SetFieldName(u"Renamed");
  EXPECT_EQ(data.FindField(u"F3"), nullptr);
  EXPECT_EQ(data.FindField(u"RENAMED"), fields[3]);
  // A field leaving the dataset drops out of the index, so its name is free again for "f5".
  fields[5]->SetDataSet(nullptr);
  EXPECT_EQ(data.FindField(u"F5"), nullptr);
  TField* again = add(u"f5");
  EXPECT_EQ(data.FindField(u"F5"), again);
  // Unnamed fields may repeat: the first of them answers.
  TField* firstUnnamed = add(u"");
  add(u"");
  EXPECT_EQ(data.FindField(u""), firstUnnamed);
  // The count is 20 added, less one removed, plus the new f5 and two unnamed, giving 22; nothing
  // else is counted because the dataset was never opened.
  EXPECT_EQ(data.FieldCount(), 22);
}
