/*
 * Tests the table data layer of the storage engine through an array-backed table. The covered
 * ground is cursor stepping at the ends of empty, filtered and indexed views, distinct steps,
 * locate and key search, record counts, user filter callbacks, and the scan planner's choice among
 * candidate conditions. It also covers design-mode rules, refusals while cursors are open,
 * autoincrement reset, temporary index rebuild on rollback, reads failing mid-search, index and
 * constraint management, and the database lock and table registry. The record store's read counter
 * and fail-at-read hook let tests prove that a search read nothing, or that a failure anywhere
 * unwinds. Database tests count outermost lock holds through overridden hooks, including across
 * threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/pages/ZIXDatabaseData.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/tables/TableDataTestSupport.h"

namespace {

// Field positions in the order SetUp adds the fields; SetInt, SetText and the cursor readers all
// take these numbers.
constexpr int32_t FieldID = 0, FieldN = 1, FieldS = 2;

// ID, N and S over a few records, with a unique index on ID and indexes on
// N and on S (ignoring case).
class TableDataCases : public ::testing::Test {
 protected:
  // All fields are added and laid out before any index is created. ByID is the only unique index.
  // For S the third flag marks the case-insensitive index, and the second flag is the descending
  // one used later with MakeIndexDef.
  void SetUp() override {
    Table.AddField("ID", aftInteger);
    Table.AddField("N", aftInteger);
    Table.AddField("S", aftString, 12);
    Table.Layout();
    ByID = Table.AddIndex({{"ID"}}, true);
    ByN = Table.AddIndex({{"N"}});
    ByS = Table.AddIndex({{"S", false, true}});
  }

  // NewRecord gives a blank buffer; fields left unset stay NULL, which a later test relies on. The
  // returned page item ID identifies the inserted row.
  TZIXPageItemID Add(int32_t id, int32_t n, const std::string& s) {
    TBytes record = Table.NewRecord();
    Table.SetInt(record, FieldID, id);
    Table.SetInt(record, FieldN, n);
    Table.SetText(record, FieldS, s);
    return Table.Insert(record);
  }
  // N of 0..count-1 and S "s<i mod 3>".
  void Fill(int32_t count) {
    // IDs run 1..count, so ID is always N + 1; Fill(10) gives N 0..9 and S cycling s0, s1, s2.
    for (int32_t i = 0; i < count; ++i) Add(i + 1, i, "s" + std::to_string(i % 3));
  }
  // Reads the raw 32-bit value from the cursor's current record, so it is meaningful only after a
  // GetRecordBuffer that answered grrOK.
  static int32_t IntOf(const TTableDataCursor& cursor, int32_t fieldNo) { return cursor.GetRaw<int32_t>(fieldNo); }
  // Reads the text in place at the field's memory offset; building the std::string needs the
  // stored value to be NUL-terminated within the buffer.
  static std::string TextOf(const TTableDataCursor& cursor, int32_t fieldNo) {
    return reinterpret_cast<const char*>(cursor.FCurrentRecordBuffer +
                                         cursor.FFieldDefs->GetDef(fieldNo)->FMemoryOffset);
  }
  // Steps until the first answer that is not grrOK (EOF or BOF), collecting one field per row; on
  // a new cursor with grmNext this is the whole view in the current order.
  std::vector<int32_t> Walk(TTableDataCursor& cursor, int32_t fieldNo, TZIXGetRecordMode mode = grmNext) {
    std::vector<int32_t> values;
    while (cursor.GetRecordBuffer(mode) == grrOK) values.push_back(IntOf(cursor, fieldNo));
    return values;
  }

  TArrayTableData Table;
  // Object IDs returned by AddIndex and passed to SetIndex; the tests pass -1 for the unindexed
  // order.
  int32_t ByID = 0, ByN = 0, ByS = 0;
};

// On an empty table every mode answers EOF, even grmPrior, which answers BOF on a non-empty view.
// FirstPosition stays set throughout, GetRecNo reports -1, and SetRecNo has no row to move to.
TEST_F(TableDataCases, AnEmptyTableAnswersEofWithoutMovingTheCursor) {
  TTableDataCursor cursor(Table, Table.Session0());
  cursor.SetFilter(u"N > 1");
  for (TZIXGetRecordMode mode : {grmCurrent, grmNext, grmPrior}) {
    cursor.Stand(true);
    EXPECT_EQ(cursor.GetRecordBuffer(mode), grrEOF);
    EXPECT_TRUE(cursor.FirstPosition);
  }
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  EXPECT_EQ(cursor.GetRecNo(), -1);
  cursor.SetRecNo(3);  // nothing to stand on
  EXPECT_TRUE(cursor.FirstPosition);
}

// When no row passes the filter, the cursor ends before the first row rather than after the last,
// even though the answer is EOF. This holds in natural order and in N's index alike.
TEST_F(TableDataCases, AnAllRejectingFilterLeavesTheCursorAtBof) {
  Fill(20);
  for (int32_t indexID : {-1, ByN}) {
    TTableDataCursor cursor(Table, Table.Session0());
    cursor.SetIndex(indexID);
    cursor.SetFilter(u"N > 100");
    EXPECT_EQ(cursor.GetRecordBuffer(grmNext), grrEOF);
    EXPECT_TRUE(cursor.FirstPosition);
    EXPECT_FALSE(cursor.LastPosition);
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    EXPECT_EQ(cursor.GetRecNo(), -1);
  }
}

// Runs four combinations: index or none, filtered or not. Stand(false) parks the cursor after the
// last row, and a further Next stays there with LastPosition set. Stand(true) then Prior answers
// BOF, and the next step lands on the first visible row: N 0, or N 3 under N > 2.
TEST_F(TableDataCases, AStepOutwardAtEitherEndStaysThere) {
  Fill(10);
  for (int32_t indexID : {-1, ByN})
  for (bool filtered : {false, true}) {
    TTableDataCursor cursor(Table, Table.Session0());
    cursor.SetIndex(indexID);
    if (filtered) cursor.SetFilter(u"N > 2");
    cursor.Stand(false);
    EXPECT_EQ(cursor.GetRecordBuffer(grmNext), grrEOF);
    EXPECT_TRUE(cursor.LastPosition);
    cursor.Stand(true);
    EXPECT_EQ(cursor.GetRecordBuffer(grmPrior), grrBOF);
    EXPECT_TRUE(cursor.FirstPosition);
    EXPECT_EQ(cursor.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(IntOf(cursor, FieldN), filtered ? 3 : 0);
  }
}

// On the case-insensitive S index, "a" and "A" are one key, so four rows give three distinct keys:
// b, a, c, A walk as a, b, c. Counting first must leave the later walk unchanged.
TEST_F(TableDataCases, DistinctStepsVisitEachKeyOnce) {
  Add(1, 1, "b");
  Add(2, 2, "a");
  Add(3, 3, "c");
  Add(4, 4, "A");  // equal to "a" ignoring case
  for (bool countFirst : {false, true}) {
    TTableDataCursor cursor(Table, Table.Session0());
    cursor.SetIndex(ByS);
    cursor.SetDistinct(1);
    if (countFirst) {
      EXPECT_EQ(cursor.GetRecordCount(), 3);
    }
    std::vector<std::string> seen;
    while (cursor.GetRecordBuffer(grmNext) == grrOK) seen.push_back(TextOf(cursor, FieldS));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"})) << countFirst;
  }
}

// Record numbers count from 1, so SetRecNo(7) under ByN stands on N = 6. A failed Locate keeps
// that record and both position flags.
TEST_F(TableDataCases, AFailedLocateChangesNothingAndAFoundOneLoadsTheRecord) {
  Fill(30);
  TTableDataCursor cursor(Table, Table.Session0());
  cursor.SetIndex(ByN);
  cursor.SetRecNo(7);
  ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
  const TZIXPageItemID before = cursor.CurrentRecordID;
  TZIXExpression missing;
  missing.ParseForFilter(&cursor, u"N = 1000", false, false);
  EXPECT_FALSE(Table.Locate(cursor, &missing));
  EXPECT_EQ(cursor.CurrentRecordID, before);
  EXPECT_FALSE(cursor.FirstPosition || cursor.LastPosition);
  TZIXExpression present;
  // Rows with S = 's2' have N 2, 5, 8, 11, ..., so the first one found after N > 10 in N's order
  // is 11.
  present.ParseForFilter(&cursor, u"S = 's2' AND N > 10", false, false);
  ASSERT_TRUE(Table.Locate(cursor, &present));
  EXPECT_EQ(IntOf(cursor, FieldN), 11);
  // Locate with no expression raises this native error instead of moving the cursor.
  EXPECT_EQ(NativeErrorOf([&] { Table.Locate(cursor, nullptr); }), 10272);
}

// Asking for a record number past the end stands on the view's last row. GetRecNo then equals the
// count (12, or 8 under N < 8), and the next step is EOF, whichever order is used.
TEST_F(TableDataCases, SetRecNoPastTheEndStandsOnTheLastRecordOfTheView) {
  Fill(12);
  for (int32_t indexID : {-1, ByN, ByS}) {
    for (bool filtered : {false, true}) {
      TTableDataCursor cursor(Table, Table.Session0());
      cursor.SetIndex(indexID);
      if (filtered) cursor.SetFilter(u"N < 8");
      cursor.SetRecNo(1000);
      ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
      const int64_t count = cursor.GetRecordCount();
      EXPECT_EQ(count, filtered ? 8 : 12);
      EXPECT_EQ(cursor.GetRecNo(), count);
      EXPECT_EQ(cursor.GetRecordBuffer(grmNext), grrEOF) << indexID << filtered;
    }
  }
}

// The two conditions cannot both hold. The read counter, unchanged across the step and the count,
// shows the answer comes without reading any record.
TEST_F(TableDataCases, ContradictoryConditionsReadNothingAndFindNothing) {
  Fill(40);
  TTableDataCursor cursor(Table, Table.Session0());
  cursor.SetFilter(u"N = 5 AND N < 3");
  const int64_t reads = Table.Records().ReadCount;
  EXPECT_EQ(cursor.GetRecordBuffer(grmNext), grrEOF);
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  EXPECT_EQ(Table.Records().ReadCount, reads);
}

// FindKey with no current index raises this error and leaves the cursor at its first position.
TEST_F(TableDataCases, AKeySearchWithoutAnIndexIsRefused) {
  Fill(5);
  TTableDataCursor cursor(Table, Table.Session0());
  EXPECT_EQ(NativeErrorOf([&] { Table.FindKey(cursor, scEqual); }), 20258);
  EXPECT_TRUE(cursor.FirstPosition);

  cursor.SetIndex(ByN);
  TBytes key = Table.NewRecord();
  Table.SetInt(key, FieldN, 3);
  // The key record holds N = 3 and only its first key field takes part; Fill(5) has N 0..4, so the
  // greater-or-equal search stands on N = 3.
  cursor.SetKey(key, 1);
  ASSERT_TRUE(Table.FindKey(cursor, scGreaterEqual));
  ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(IntOf(cursor, FieldN), 3);
}

// With no expression to test in this call, the cursor's bitmap is filled as active with all 25
// rows and no record is read; FindRecord itself answers false.
TEST_F(TableDataCases, FillingTheBitmapOfAnUnrestrictedStoreReadsNoRecord) {
  Fill(25);
  TTableDataCursor cursor(Table, Table.Session0());
  const int64_t reads = Table.Records().ReadCount;
  EXPECT_FALSE(Table.FindRecord(cursor, nullptr, nullptr, true, true, nullptr, cursor.FRecordBitmap.get(), true));
  EXPECT_EQ(Table.Records().ReadCount, reads);
  EXPECT_TRUE(cursor.FRecordBitmap->Active());
  EXPECT_EQ(cursor.FRecordBitmap->GetRecordCount(), 25);
}

// The expression passes N 10..19, and the callback is asked about each of those ten rows, in
// whatever order the index gives. It accepts the even ones, so the count is 5 (10, 12, 14, 16,
// 18). Sorting makes the comparison independent of index order.
TEST_F(TableDataCases, TheRecordFilterSeesEveryCandidateWhateverTheIndex) {
  Fill(60);
  for (int32_t indexID : {-1, ByN, ByS}) {
    TTableDataCursor cursor(Table, Table.Session0());
    cursor.SetIndex(indexID);
    cursor.SetFilter(u"N >= 10 AND N < 20");
    std::vector<int32_t> seen;
    cursor.FilterRecord = [&](TDataSet*, bool& accept) {
      seen.push_back(cursor.GetRaw<int32_t>(FieldN));
      accept = seen.back() % 2 == 0;
    };
    EXPECT_EQ(cursor.GetRecordCount(), 5);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19})) << indexID;
  }
}

TEST_F(TableDataCases, ASearchAfterAChangeDescendsInTheChangedTree) {
  // The first search plans by estimate (no index of its own, N not
  // unique); the second scans N's index without a plan. Rows put before
  // N = 5 in between move its entries, so a descent kept from the first
  // search would stand on other rows.
  Fill(40);
  TTableDataCursor planned(Table, Table.Session0());
  planned.SetFilter(u"N = 5");
  ASSERT_EQ(Walk(planned, FieldID), (std::vector<int32_t>{6}));
  // Sixty rows with N = 1 sort before N = 5 in ByN. The added N = 5 row (ID 200) must also be
  // found, next to ID 6.
  for (int32_t i = 0; i < 60; ++i) Add(100 + i, 1, "t");
  Add(200, 5, "u");
  for (int32_t indexID : {ByN, -1}) {
    TTableDataCursor cursor(Table, Table.Session0());
    cursor.SetIndex(indexID);
    cursor.SetFilter(u"N = 5");
    EXPECT_EQ(Walk(cursor, FieldID), (std::vector<int32_t>{6, 200})) << indexID;
  }
}

// A table whose planner reports every choice.
class TPlannerSpy : public TArrayTableData {
 public:
  using TArrayTableData::TArrayTableData;
  // Returns a settable value so a test can show the planner a page size of 0 in place of the
  // default 1024.
  uint16_t GetPageDataSize() const override { return FPageDataSizeShown; }
  uint16_t FPageDataSizeShown = 1024;
};

class PlannerCases : public ::testing::Test {
 protected:
  // Two separate indexes cover the same field, so candidate conditions differ only in their index.
  // The 400 rows get N = i % 50, so each value of N holds exactly 8 rows.
  void SetUp() override {
    Table.AddField("ID", aftInteger);
    Table.AddField("N", aftInteger);
    Table.Layout();
    FirstN = Table.AddIndex({{"N"}});
    SecondN = Table.AddIndex({{"N"}});
    for (int32_t i = 0; i < 400; ++i) {
      TBytes record = Table.NewRecord();
      Table.SetInt(record, 0, i);
      Table.SetInt(record, 1, i % 50);
      Table.Insert(record);
    }
  }
  // The key record is kept in Keys so the buffer that KeyRecordBuffer points at outlives this
  // call. Each key names one field, its index and its comparison, and the returned condition
  // receives these settings through Assign.
  std::unique_ptr<TZIXScanSearchCondition> Condition(int32_t indexID, TZIXSearchCondition kind, int32_t n) {
    Keys.push_back(Table.NewRecord());
    Table.SetInt(Keys.back(), 1, n);
    auto condition = std::make_unique<TZIXScanSearchCondition>(false);
    auto key = std::make_unique<TZIXScanSearchCondition>(true);
    key->KeyRecordBuffer = Keys.back().data();
    key->KeyRecordBufferSize = int32_t(Keys.back().size());
    key->KeyFieldCount = 1;
    key->IndexID = indexID;
    key->Condition = kind;
    condition->Assign(*key);
    return condition;
  }

  TPlannerSpy Table;
  std::vector<TBytes> Keys;
  int32_t FirstN = 0, SecondN = 0;
};

// Both conditions ask N = 7 over equal-cost indexes. The planner reports position 0, the earlier
// one, in either order, and the end stays -1.
TEST_F(PlannerCases, OfTwoCandidatesOfEqualCostTheEarlierStays) {
  for (bool firstFirst : {true, false}) {
    TZIXScanSearchConditionArray conditions;
    conditions.Items.push_back(Condition(firstFirst ? FirstN : SecondN, scEqual, 7));
    conditions.Items.push_back(Condition(firstFirst ? SecondN : FirstN, scEqual, 7));
    int32_t start = -1, end = -1;
    // The {0, 0} argument is where later tests pass the cursor's current record ID.
    Table.ChooseScanConditionsWithMinScanCost(0, conditions, -1, {0, 0}, nullptr, start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, -1);
  }
}

TEST_F(PlannerCases, OfSeveralIndexesTheNarrowestRangeIsChosenInAnyOrder) {
  // N = 7 holds 8 rows, N >= 10 320 and N < 45 360: only the estimates
  // tell the ranges apart. Each search's scan then finds the rows again.
  struct TCandidate {
    bool First;
    TZIXSearchCondition Kind;
    int32_t N;
  };
  const std::vector<std::vector<TCandidate>> cases = {
      {{true, scGreaterEqual, 10}, {false, scEqual, 7}},
      {{false, scEqual, 7}, {true, scGreaterEqual, 10}},
      {{true, scLower, 45}, {false, scGreaterEqual, 10}, {true, scEqual, 7}},
      {{true, scEqual, 7}, {false, scLower, 45}, {false, scGreaterEqual, 10}},
  };
  for (const std::vector<TCandidate>& candidates : cases) {
    TZIXScanSearchConditionArray conditions;
    int32_t equalNo = -1;
    for (const TCandidate& candidate : candidates) {
      // Remembers the array position the N = 7 condition is about to take, which is the start the
      // planner must report.
      if (candidate.Kind == scEqual) equalNo = conditions.Count();
      conditions.Items.push_back(Condition(candidate.First ? FirstN : SecondN, candidate.Kind, candidate.N));
    }
    int32_t start = -1, end = -1;
    Table.ChooseScanConditionsWithMinScanCost(0, conditions, -1, {0, 0}, nullptr, start, end);
    EXPECT_EQ(start, equalNo) << candidates.size();
    EXPECT_EQ(end, -1);
  }
  // The same choice made through filter text: each filter pairs N = 7 with a wider range and still
  // counts its 8 rows.
  for (const char* filter : {"N >= 3 AND N = 7", "N = 7 AND N < 45"}) {
    TTableDataCursor cursor(Table, Table.Session0());
    cursor.SetFilter(Utf8ToWide(filter));
    EXPECT_EQ(cursor.GetRecordCount(), 8) << filter;
  }
}

TEST_F(PlannerCases, WithoutAPageSizeTheChosenCandidateStays) {
  // The cursor stands near the table's end, so a full scan from there
  // costs less than the range.
  TTableDataCursor cursor(Table, Table.Session0());
  cursor.SetRecNo(399);
  // With a page size of 1024 the planner drops the candidate (start -1). With 0 it keeps the one
  // already chosen at position 0.
  for (uint16_t pageDataSize : {uint16_t(1024), uint16_t(0)}) {
    Table.FPageDataSizeShown = pageDataSize;
    TZIXScanSearchConditionArray conditions;
    conditions.Items.push_back(Condition(FirstN, scGreaterEqual, 40));
    int32_t start = -1, end = -1;
    Table.ChooseScanConditionsWithMinScanCost(0, conditions, -1, cursor.CurrentRecordID, nullptr, start, end);
    EXPECT_EQ(start, pageDataSize == 0 ? 0 : -1) << pageDataSize;
  }
}

// N < 20 sits at position 0 and N >= 10 at position 1. Going forward, the scan starts at the lower
// bound (1) and ends at the upper (0); going backward the two swap.
TEST_F(PlannerCases, TheStartAndEndOfARangeFollowTheDirection) {
  TZIXScanSearchConditionArray conditions;
  conditions.Items.push_back(Condition(FirstN, scLower, 20));
  conditions.Items.push_back(Condition(FirstN, scGreaterEqual, 10));
  for (bool goForward : {true, false}) {
    int32_t start = -1, end = -1;
    Table.ChooseScanConditions(0, conditions, -1, {0, 0}, goForward, nullptr, start, end);
    EXPECT_EQ(start, goForward ? 1 : 0);
    EXPECT_EQ(end, goForward ? 0 : 1);
  }
}

// A table with no fields raises this error when asked its buffer size, unless design mode is on,
// where it answers 0. Design mode is switched back off so the tests after this one run outside it.
TEST(TableDataBase, NoFieldsOutsideDesignModeIsAnError) {
  TArrayTableData table;
  EXPECT_EQ(NativeErrorOf([&] { table.GetRecordBufferSize(); }), 10131);
  SetDesignMode(true);
  EXPECT_EQ(table.GetRecordBufferSize(), 0);
  SetDesignMode(false);
}

}  // namespace

namespace {

// While a cursor is open on the table, a rename raises and leaves the name "T". A delete with
// false raises, while the same delete with true raises nothing; NativeErrorOf gives 0 when no
// error is raised. After CloseTable, both the rename and the delete succeed.
TEST_F(TableDataCases, OpenCursorsRefuseARenameAndADeleteOutsideDesignMode) {
  TTableDataCursor cursor(Table, Table.Session0());
  Table.OpenTable(cursor);
  EXPECT_EQ(NativeErrorOf([&] { Table.RenameTable("U", nullptr); }), 10150);
  EXPECT_EQ(Table.FTableName, "T");
  EXPECT_EQ(NativeErrorOf([&] { Table.DeleteTable(nullptr, false); }), 20017);
  EXPECT_EQ(NativeErrorOf([&] { Table.DeleteTable(nullptr, true); }), 0);
  Table.CloseTable(cursor);
  Table.RenameTable("U", nullptr);
  EXPECT_EQ(Table.FTableName, "U");
  EXPECT_EQ(NativeErrorOf([&] { Table.DeleteTable(nullptr, false); }), 0);
}

// The array table raises for InsertRecord, and the message carries the operation's name. Field 0
// is a plain integer, so LastAutoincValue answers 0.
TEST_F(TableDataCases, AnOperationTheStoreDoesNotGiveNamesItself) {
  TTableDataCursor cursor(Table, Table.Session0());
  try {
    Table.InsertRecord(cursor);
    FAIL() << "no error";
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.NativeError, 30058);
    EXPECT_NE(std::string(error.what()).find("InsertRecord"), std::string::npos) << error.what();
  }
  EXPECT_EQ(Table.LastAutoincValue(0, Table.Session0()), 0);
}

// The offset is preset to 99 only to show that InitCursor overwrites it: the offset becomes the
// first field's memory offset and the record size the laid-out buffer size.
TEST_F(TableDataCases, InitCursorLaysTheRecordOut) {
  TTableDataCursor cursor(Table, Table.Session0());
  cursor.FFieldValuesOffset = 99;
  Table.InitCursor(cursor);
  EXPECT_EQ(cursor.FFieldValuesOffset, Table.FieldDefs().GetDef(0)->FMemoryOffset);
  EXPECT_EQ(cursor.FRecordSize, Table.FieldDefs().GetMemoryRecordBufferSize());
}

}  // namespace

namespace {

// Three values are drawn from a counter that starts at 100 and steps by 5. After EmptyTable the
// next value is 105 (100 + 5), not a continuation of the drawn ones. The session inserted nothing,
// so its last value is 0.
TEST(TableDataManagers, AfterEmptyTableTheNextAutoincrementIsTheInitialValuePlusTheIncrement) {
  TArrayTableData table;
  TZIXFieldDef* counter = table.AddField("C", aftAutoIncInteger);
  counter->FAutoincInitialValue = 100;
  counter->FAutoincIncrement = 5;
  table.AddField("N", aftInteger);
  table.Layout();
  table.AddIndex({{"N"}});
  for (int32_t i = 0; i < 3; ++i) table.FFieldManager->GetNextAutoincVal(0);
  TTableDataCursor cursor(table, table.Session0());
  table.EmptyTable(&cursor);
  EXPECT_EQ(table.FFieldManager->GetNextAutoincVal(0), 105);
  EXPECT_EQ(table.LastAutoincValue(0, table.Session0()), 0);
}

TEST(TableDataManagers, RollbackRebuildsTheSessionsStaleTemporaryIndexes) {
  TArrayTableData table;
  table.AddField("N", aftInteger);
  table.Layout();
  for (int32_t n : {5, 3, 9, 1, 7}) {
    TBytes record = table.NewRecord();
    table.SetInt(record, 0, n);
    table.Insert(record);
  }
  TTableDataCursor cursor(table, table.Session0());
  table.OpenTable(cursor);
  // The temporary index is on N alone, and its two option lists are left empty.
  const int32_t byN = table.FIndexManager->CreateTemporaryIndex(cursor, {"N"}, {""}, {""});
  cursor.SetIndex(byN);
  // The record of 5 goes as a rolled-back insert would: the store forgets
  // it, the temporary index still holds it.
  TZIXPageItemID gone = TArrayRecordManager::IDOf(0);
  table.Records().DeleteRecord(TArrayTableData::Session, gone);
  table.Rollback(TArrayTableData::Session);
  std::vector<int32_t> order;
  cursor.Stand(true);
  while (cursor.GetRecordBuffer(grmNext) == grrOK) order.push_back(cursor.GetRaw<int32_t>(0));
  // After the rollback the temporary index no longer yields the forgotten row, so 1, 3, 7, 9 come
  // back in order.
  EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 7, 9}));
  // Walking past the end leaves no current record. SetRecNo(4) then stands on 9 and reports 4.
  EXPECT_EQ(cursor.GetRecNo(), -1);
  cursor.SetRecNo(4);
  EXPECT_EQ(cursor.GetRecNo(), 4);
  table.CloseTable(cursor);
}

}  // namespace

namespace {

// A read failing at any point of a search leaves the cursor's filter whole
// (every node taken out for the scan is back) and the table usable.
TEST_F(TableDataCases, AFailedReadAnywhereInASearchGivesEverythingBack) {
  // Sixty rows with N = i % 30 and S = "s<i % 7>", so each N appears twice and S cycles through
  // seven values.
  for (int32_t i = 0; i < 60; ++i) Add(i + 1, i % 30, "s" + std::to_string(i % 7));
  const std::u16string filter = u"N >= 10 AND N < 20 AND S <> 's3'";
  // Counts by the filter's own rule, with a lower bound of 12 when the range is set. N 10..19
  // gives i in 10..19 and 40..49, minus i = 10, 17 and 45 (i % 7 == 3), which leaves 17 rows. From
  // 12 the count is 16 - 2 = 14.
  auto expected = [](bool fromTwelve) {
    int64_t count = 0;
    for (int32_t i = 0; i < 60; ++i) count += i % 30 >= (fromTwelve ? 12 : 10) && i % 30 < 20 && i % 7 != 3;
    return count;
  };
  struct TShape {
    int32_t IndexID;
    bool Range;
  };
  // Four search shapes: natural order, ByN, ByS, and ByN with a range starting at N = 12.
  for (TShape shape : {TShape{-1, false}, TShape{ByN, false}, TShape{ByS, false}, TShape{ByN, true}}) {
    // Each pass fails one read later than the last. The loop ends at the first pass whose count
    // completes without an error, so every read of the search has been failed once.
    for (int64_t failAt = 1;; ++failAt) {
      SCOPED_TRACE(testing::Message() << "index " << shape.IndexID << " read " << failAt);
      TTableDataCursor cursor(Table, Table.Session0());
      cursor.SetIndex(shape.IndexID);
      cursor.SetFilter(filter);
      TBytes low = Table.NewRecord();
      Table.SetInt(low, FieldN, 12);
      if (shape.Range) cursor.SetRange(&low, 1, false, nullptr, 0, false);
      // FailAtRead is an absolute read number, so it is set from the current count just before the
      // search.
      Table.Records().FailAtRead = Table.Records().ReadCount + failAt;
      int32_t error = NativeErrorOf([&] { cursor.GetRecordCount(); });
      Table.Records().FailAtRead = -1;
      // The bitmap is disabled so the recount comes from a fresh search, not from whatever bitmap
      // the failed count left behind.
      cursor.DisableRecordBitmap();
      EXPECT_EQ(cursor.GetRecordCount(), expected(shape.Range));
      int64_t visible = 0;
      cursor.Stand(true);
      while (cursor.GetRecordBuffer(grmNext) == grrOK) ++visible;
      EXPECT_EQ(visible, expected(shape.Range));
      if (error == 0) break;
      // The only error allowed is the store's own failed-read error.
      ASSERT_EQ(error, TArrayRecordManager::FailedReadError);
    }
  }
}

}  // namespace

namespace {

// An unknown old name and a new name already used by another field each raise their own error. A
// successful rename also updates the column name inside existing index definitions.
TEST_F(TableDataCases, RenamingAFieldChecksBothNamesAndCarriesTheIndexColumns) {
  EXPECT_EQ(NativeErrorOf([&] { Table.RenameField("MISSING", "X"); }), 30343);
  EXPECT_EQ(NativeErrorOf([&] { Table.RenameField("N", "S"); }), 30344);
  Table.RenameField("N", "NUMBER");
  EXPECT_NE(Table.FieldDefs().FindByName("NUMBER"), nullptr);
  const auto* indexDef = static_cast<const TZIXIndexDef*>(Table.GetIndexDefs()->GetDefByObjectId(ByN));
  EXPECT_EQ(indexDef->GetIndexColumn(0).FFieldName, "NUMBER");
}

TEST_F(TableDataCases, IndexesComeAndGoWithTheCursorLeftWhereItStood) {
  Fill(20);
  TTableDataCursor cursor(Table, Table.Session0());
  cursor.SetRecNo(5);
  const TZIXPageItemID before = cursor.CurrentRecordID;
  bool isCreated = false;
  // Creates an index on N ascending and S descending while standing on record 5; the cursor's
  // current record must survive the rebuild.
  const std::string name = Table.FindOrCreateIndex(cursor, {"N", "S"}, {"", "DESC"}, {"", ""}, isCreated);
  EXPECT_TRUE(isCreated);
  EXPECT_EQ(cursor.CurrentRecordID, before);
  // The same column list with the same options finds the existing index by name, and isCreated
  // turns false.
  EXPECT_EQ(Table.FindOrCreateIndex(cursor, {"N", "S"}, {"", "DESC"}, {"", ""}, isCreated), name);
  EXPECT_FALSE(isCreated);
  EXPECT_TRUE(Table.IndexExists(cursor, {"N", "S"}, {"", "DESC"}, {"", ""}));
  // IndexExists matches columns in order with their options, so S then N is not found.
  EXPECT_FALSE(Table.IndexExists(cursor, {"S", "N"}, {"", ""}, {"", ""}));

  auto indexDef = MakeIndexDef({{"S", true}});
  Table.AddIndex(*indexDef, &cursor);
  EXPECT_EQ(cursor.CurrentRecordID, before);
  cursor.SetIndex(indexDef->FObjectID);
  cursor.Stand(true);
  ASSERT_EQ(cursor.GetRecordBuffer(grmNext), grrOK);
  // Descending S puts the largest of s0, s1, s2 first.
  EXPECT_EQ(TextOf(cursor, FieldS), "s2");  // descending

  Table.DeleteAllIndexes(&cursor);
  // DeleteAllIndexes leaves no index definition at all, the fixture's three included.
  EXPECT_EQ(Table.GetIndexDefs()->GetCount(), 0);
}

}  // namespace

namespace {

// A unique, non-temporary index brings one unique constraint that points at its object ID, and
// deleting the index removes it. A unique temporary index brings none.
TEST_F(TableDataCases, AUniqueIndexBringsItsConstraintAndTakesItAway) {
  TTableDataCursor cursor(Table, Table.Session0());
  const TZIXConstraintDefs& constraints = *Table.FConstraintManager->FConstraintDefs;
  const int32_t before = constraints.GetCount();
  auto unique = MakeIndexDef({{"S"}});
  unique->FName = "BY_S";
  unique->FUnique = true;
  Table.AddIndex(*unique, &cursor);
  ASSERT_EQ(constraints.GetCount(), before + 1);
  const auto* key = dynamic_cast<const TZIXConstraintDefUnique*>(constraints.GetDef(before));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->FIndexObjectID, unique->FObjectID);
  Table.DeleteIndex(unique->FObjectID, &cursor);
  EXPECT_EQ(constraints.GetCount(), before);

  auto temporary = MakeIndexDef({{"N"}});
  temporary->FUnique = true;
  temporary->FTemporary = true;
  Table.AddIndex(*temporary, &cursor);
  EXPECT_EQ(constraints.GetCount(), before);
}

// The constraint names ByS's index only by name. Taking it in fills in the table name and resolves
// the index to ByS's object ID.
TEST_F(TableDataCases, AForeignKeyIsNotTakenIn) {
  TZIXConstraintDefs defs;
  auto onS = std::make_unique<TZIXConstraintDefUnique>();
  onS->FIndexName = Table.GetIndexDefs()->GetDefByObjectId(ByS)->FName;
  onS->Columns.push_back({"S", 0});
  onS->FName = "UQ_S";
  defs.Add(std::move(onS));
  Table.CreateConstraintManager(defs);
  EXPECT_EQ(Table.FConstraintManager->FConstraintDefs->GetCount(), 1);
  const auto* key = static_cast<const TZIXConstraintDefUnique*>(Table.FConstraintManager->FConstraintDefs->GetDef(0));
  EXPECT_EQ(key->FTableName, "T");
  EXPECT_EQ(key->FIndexObjectID, ByS);
  // The same definitions retyped as a foreign key make the whole call raise.
  defs.GetDef(0)->FConstraintType = ctFK;
  EXPECT_EQ(NativeErrorOf([&] { Table.CreateConstraintManager(defs); }), 30058);
}

}  // namespace

namespace {

// The index keeps NULL keys below every value, so the range of N < 3
// holds them while the comparison rejects them: the comparison stays.
TEST_F(TableDataCases, ARangeThatHoldsNullKeysKeepsItsComparison) {
  Fill(40);
  // Five rows with only ID set, so N is NULL in each.
  for (int32_t i = 0; i < 5; ++i) {
    TBytes record = Table.NewRecord();
    Table.SetInt(record, FieldID, 100 + i);
    Table.Insert(record);  // N is NULL
  }
  for (int32_t indexID : {-1, ByN, ByS}) {
    TTableDataCursor cursor(Table, Table.Session0());
    cursor.SetIndex(indexID);
    cursor.SetFilter(u"N < 3");
    // N 0, 1 and 2 give exactly three rows in every order; the NULL rows are not among them.
    EXPECT_EQ(Walk(cursor, FieldN).size(), 3u) << indexID;
    EXPECT_EQ(cursor.GetRecordCount(), 3) << indexID;
    cursor.SetFilter(u"N IS NULL");
    EXPECT_EQ(cursor.GetRecordCount(), 5) << indexID;
  }
}

}  // namespace

namespace {

// An array table that counts its end.
class TCountedArrayTableData : public TArrayTableData {
 public:
  // Takes an optional pointer to a counter shared with the test; null means nothing is counted.
  TCountedArrayTableData(TZIXDatabaseData* databaseData, int32_t* freedCount)
      : TArrayTableData(1024, databaseData), FFreedCount(freedCount) {}
  // Counts the destruction, so a test can see how many tables the database destroyed.
  ~TCountedArrayTableData() override {
    if (FFreedCount != nullptr) ++*FFreedCount;
  }

 private:
  int32_t* FFreedCount;
};

// A database whose tables are array tables; it counts the outermost holds
// of its lock and numbers object IDs from 500.
class TArrayDatabaseData : public TZIXDatabaseData {
 public:
  // Builds a counted table named after the opening cursor's table and hands ownership to
  // AddTableData, returning what that returns.
  TZIXTableData* CreateTableData(TZIXCursor& cursor) override {
    auto tableData = std::make_unique<TCountedArrayTableData>(this, FreedCount);
    tableData->FTableName = cursor.FTableName;
    return AddTableData(std::move(tableData));
  }
  // Pre-increments, so the first ID handed out is 501.
  int32_t GetNewObjectId() override { return ++LastObjectID; }

  int32_t OutermostHolds = 0;
  int32_t LastObjectID = 500;
  int32_t* FreedCount = nullptr;

 protected:
  // Runs once per outermost take of the lock; nested takes by the same thread are not counted.
  void BeginOutermostHold() override { ++OutermostHolds; }
};

// The table's lock is the database's lock. A table Lock starts one outermost hold, and a nested
// database Lock adds none. A scoped table hold makes 2, and a hold from another thread makes 3,
// which shows the lock was released.
TEST(TableDataOfADatabase, LocksWithTheDatabaseLockAndNumbersFromIt) {
  TArrayDatabaseData database;
  TZIXTestSession session(0);
  TZIXTestCursor opener(session, "Orders");
  auto* table = dynamic_cast<TArrayTableData*>(database.FindOrCreateTableData(opener));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->DatabaseData(), &database);
  EXPECT_EQ(database.TableDataCount(), 1);
  EXPECT_EQ(database.FindTableData(opener), table);

  database.OutermostHolds = 0;
  table->Lock();
  EXPECT_EQ(database.OutermostHolds, 1);
  database.Lock();  // the same lock, entered again: no new outermost hold
  database.Unlock();
  EXPECT_EQ(database.OutermostHolds, 1);
  table->Unlock();
  {
    TZIXTableDataLock hold(*table);
    EXPECT_EQ(database.OutermostHolds, 2);
  }
  // The lock is free again: another thread takes it.
  std::thread other([&] { TZIXDatabaseLockHold hold(database); });
  other.join();
  EXPECT_EQ(database.OutermostHolds, 3);

  table->AddField("ID", aftInteger);
  table->Layout();
  int32_t indexID = table->AddIndex({{"ID"}});
  // AddIndex takes its object ID from the database's numbering.
  EXPECT_EQ(indexID, database.LastObjectID);
  EXPECT_GT(indexID, 500);

  database.FreeTableData(table);
  EXPECT_EQ(database.TableDataCount(), 0);
  EXPECT_EQ(database.FindTableData(opener), nullptr);
}

// A database whose outermost-hold hook raises when asked to, and which
// records the order in which the threads got in.
class TRefusingDatabaseData : public TArrayDatabaseData {
 public:
  // When set, the outermost-hold hook throws before counting.
  bool RefuseHold = false;
  int32_t EndedHolds = 0;

 protected:
  void BeginOutermostHold() override {
    if (RefuseHold) throw EZIXException(1, "refused");
    TArrayDatabaseData::BeginOutermostHold();
  }
  // Counts holds that ended, without throwing.
  void EndOutermostHold() noexcept override { ++EndedHolds; }
};

// The thread takes the lock three deep and releases two. The other thread stays out, and no hold
// has ended. After the last Unlock, the other thread gets in: two outermost holds, two ended.
TEST(TableDataOfADatabase, ANestedHoldKeepsOtherThreadsOutUntilTheOutermostEnds) {
  TRefusingDatabaseData database;
  std::atomic<bool> otherIn{false};
  database.Lock();
  database.Lock();
  std::thread other([&] {
    TZIXDatabaseLockHold hold(database);
    otherIn = true;
  });
  database.Lock();
  database.Unlock();
  database.Unlock();
  // Only nested holds ended: the lock is still this thread's.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(otherIn);
  EXPECT_EQ(database.EndedHolds, 0);
  database.Unlock();
  other.join();
  EXPECT_TRUE(otherIn);
  EXPECT_EQ(database.OutermostHolds, 2);
  EXPECT_EQ(database.EndedHolds, 2);

  // A refused outermost hold leaves the lock free and not this thread's:
  // the next take begins a hold of its own, and another thread gets in.
  database.RefuseHold = true;
  // After the refusal, the ended count later goes from 2 to 4 with exactly two more holds, so the
  // refused take ended no hold.
  EXPECT_THROW(database.Lock(), EZIXException);
  database.RefuseHold = false;
  database.Lock();
  EXPECT_EQ(database.OutermostHolds, 3);
  database.Unlock();
  std::thread after([&] { TZIXDatabaseLockHold hold(database); });
  after.join();
  EXPECT_EQ(database.OutermostHolds, 4);
  EXPECT_EQ(database.EndedHolds, 4);
}

// Destroying the database with two tables still registered destroys both, and the shared counter
// reaches 2.
TEST(TableDataOfADatabase, TheDatabaseFreesTheTablesItStillHolds) {
  int32_t freed = 0;
  auto database = std::make_unique<TArrayDatabaseData>();
  database->FreedCount = &freed;
  TZIXTestSession session(0);
  for (const char* name : {"A", "B"}) {
    TZIXTestCursor opener(session, name);
    database->FindOrCreateTableData(opener);
  }
  EXPECT_EQ(database->TableDataCount(), 2);
  database.reset();
  EXPECT_EQ(freed, 2);
}

// A table outside any database has no database data and its lock is re-entrant. The base storage
// class raises its abstract-operation error for a new object ID.
TEST(TableDataOfADatabase, ATableOnItsOwnHasNoNumberingOfItsOwn) {
  TArrayTableData table;
  EXPECT_EQ(table.DatabaseData(), nullptr);
  TZIXTableDataLock outer(table);
  TZIXTableDataLock inner(table);  // re-entrant
  EXPECT_EQ(NativeErrorOf([&] { table.TZIXStorageTableData::GetNewObjectID(); }),
            TZIXStorageTableData::AbstractOperationError);
}

}  // namespace
