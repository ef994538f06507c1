#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/btree/RecordIndexTestSupport.h"

namespace {

constexpr int32_t Session = TRecordIndexTestTable::Session;
constexpr int32_t FieldA = 0, FieldS = 1, FieldT = 2, FieldU = 3;

bool IsLowerBound(TZIXSearchCondition condition) { return condition == scGreater || condition == scGreaterEqual; }

// One condition of a scan, owning its search values.
struct TCondition {
  std::unique_ptr<TZIXScanSearchCondition> Scan;
  TBytes Values;
};

// Letters of the random texts (windows-1256). S, compared without case,
// and T differ in base letters only: a search for a prefix selects one run
// of the index order. U mixes cases, accents, beh with fatha (\xF3) and
// kasra (\xF6), and the zero-width non-joiner (\x9D), so that kept prefixes
// of its values may be told apart by case, accents or diacritics alone
// while the whole values differ in a later letter ("abb" sorts before
// "abB", yet "abBa" before "abbc"). A prefix of such texts does not select a run of the
// order ("abBaa" < "abbab" < "abBab"), so U is not searched by prefix.
const std::string SLetters = "abBc";
const std::string TLetters = "abc";
const std::string ULetters = "abBc\xE9\xE8\xC8\xF3\xF6\x9D";

// A table of a few thousand rows (A Integer, S, T and U String(12)) with
// repeated values and NULLs, indexes over it, and for each index the order
// of all rows found by sorting them with an independent key of the same
// columns.
class RecordIndexScanTest : public ::testing::Test {
 protected:
  static constexpr int32_t RowCount = 2500;

  RecordIndexScanTest() : random(2024) {
    table.AddField("A", aftInteger);
    table.AddField("S", aftString, 12);
    table.AddField("T", aftString, 12);
    table.AddField("U", aftString, 12);
    table.Layout();
    for (int32_t n = 0; n < RowCount; ++n) {
      TBytes record = table.NewRecord();
      if (random() % 10) table.SetInt(record, FieldA, int32_t(random() % 60));
      if (random() % 10) table.SetText(record, FieldS, RandomText(SLetters));
      if (random() % 10) table.SetText(record, FieldT, RandomText(TLetters));
      if (random() % 10) table.SetText(record, FieldU, RandomText(ULetters));
      table.Store(record, {n / 7, uint16_t(n % 7)});
    }
  }

  std::string RandomText(const std::string& letters) {
    std::string text(random() % 8, 'a');
    for (char& letter : text) letter = letters[random() % letters.size()];
    return text;
  }

  // An index and the brute-force view of it.
  struct TIndexView {
    TZIXBTreeRecordIndex* Index;
    std::unique_ptr<TZIXRecordKeyRef> Key;
    std::vector<TZIXPageItemID> Order;  // every record in index order
  };

  TIndexView View(const std::vector<TIndexColumnSpec>& columns) {
    TIndexView view{&table.AddIndex(columns), std::make_unique<TZIXRecordKeyRef>(), {}};
    view.Key->Assign(*view.Index->FIndexDef, &table);
    view.Order = table.RecordIDs();
    std::stable_sort(view.Order.begin(), view.Order.end(), [&](const TZIXPageItemID& x, const TZIXPageItemID& y) {
      return Compare(view, table.Record(x), table.Record(y), view.Key->GetPartCount(), false) < 0;
    });
    return view;
  }

  // The two records on the first fieldCount columns, strings over the
  // length of record2's values when partial.
  int32_t Compare(TIndexView& view, const TBytes& record1, const TBytes& record2, int32_t fieldCount, bool partial) {
    TZIXRecordKeyRef& key = *view.Key;
    TBytes full1(size_t(key.FFullKeySize)), full2(size_t(key.FFullKeySize));
    key.MakeFullKeyFromRecordBuffer(record1.data(), full1.data());
    key.MakeFullKeyFromRecordBuffer(record2.data(), full2.data());
    key.FCompareFieldCount = fieldCount;
    key.SetPartialCompare(record2.data(), partial);
    return key.CompareFullKeys(full1.data(), full2.data());
  }

  TCondition Condition(TIndexView& view, TZIXSearchCondition condition, int32_t fieldCount, bool partial) {
    TCondition made{std::make_unique<TZIXScanSearchCondition>(true), {}};
    // Search values from a random row, sometimes changed to miss.
    made.Values = table.Record(view.Order[random() % view.Order.size()]);
    if (random() % 4 == 0) table.SetInt(made.Values, FieldA, int32_t(random() % 62) - 1);
    if (random() % 4 == 0) table.SetText(made.Values, FieldS, RandomText(SLetters));
    if (random() % 4 == 0) table.SetText(made.Values, FieldT, RandomText(TLetters));
    if (random() % 4 == 0) table.SetText(made.Values, FieldU, RandomText(ULetters));
    if (partial) {
      // A prefix of a stored value.
      for (int32_t fieldNo : {FieldS, FieldT}) {
        const char* text =
            reinterpret_cast<const char*>(made.Values.data() + table.FieldDefs().GetDef(fieldNo)->FMemoryOffset);
        table.SetText(made.Values, fieldNo, std::string(text).substr(0, random() % 5));
      }
    }
    made.Scan->Condition = condition;
    made.Scan->KeyRecordBuffer = made.Values.data();
    made.Scan->KeyRecordBufferSize = int32_t(made.Values.size());
    made.Scan->KeyFieldCount = fieldCount;
    made.Scan->PartialCompare = partial;
    return made;
  }

  bool Matches(TIndexView& view, const TZIXPageItemID& id, const TCondition& condition) {
    return SatisfiesSearchCondition(condition.Scan->Condition, Compare(view, table.Record(id), condition.Values,
                                                        condition.Scan->KeyFieldCount, condition.Scan->PartialCompare));
  }

  // What a brute-force filter selects, in scan order, after `after` when given.
  std::vector<TZIXPageItemID> Expected(TIndexView& view, const std::vector<const TCondition*>& conditions,
                                       bool forward, std::optional<TZIXPageItemID> after = std::nullopt) {
    std::vector<TZIXPageItemID> order = view.Order;
    if (!forward) std::reverse(order.begin(), order.end());
    if (after) order.erase(order.begin(), std::find(order.begin(), order.end(), *after) + 1);
    std::vector<TZIXPageItemID> selected;
    for (const TZIXPageItemID& id : order)
      if (std::all_of(conditions.begin(), conditions.end(), [&](const TCondition* c) { return Matches(view, id, *c); }))
        selected.push_back(id);
    return selected;
  }

  // With a search state of its own, or with `reused`, set back for this
  // scan.
  std::vector<TZIXPageItemID> Scan(TIndexView& view, const TCondition* start, const TCondition* end, bool forward,
                                   std::optional<TZIXPageItemID> from = std::nullopt,
                                   TZIXBTreeSearchInfo* reused = nullptr) {
    TZIXBTreeRecordIndex& index = *view.Index;
    TZIXOwned<TZIXBTreeSearchInfo> ownInfo = reused ? NoOwned<TZIXBTreeSearchInfo>() : index.CreateSearchInfo();
    TZIXBTreeSearchInfo* searchInfo = reused ? reused : ownInfo.get();
    searchInfo->IsFilled = false;
    std::vector<TZIXPageItemID> found;
    TZIXPageItemID recordID = from.value_or(TZIXPageItemID{0, 0});
    TBytes buffer = from ? table.Record(*from) : table.NewRecord();
    bool restart = !from;
    while (index.FindRecord(Session, restart, forward, start ? start->Scan.get() : nullptr,
                            end ? end->Scan.get() : nullptr, buffer.data(), recordID, searchInfo)) {
      found.push_back(recordID);
      restart = false;
    }
    if (ownInfo) index.FreeSearchInfo(ownInfo);
    EXPECT_EQ(index.KeyRef()->FCompareFieldCount, index.KeyRef()->GetPartCount());
    EXPECT_EQ(table.Pages.TakenPageCount(), 0);
    return found;
  }

  // Random scans over one index: single conditions of every kind, ranges
  // between a lower and an upper bound, prefix searches on S, forward and
  // backward, from the start and continued from a record.
  void CheckScans(TIndexView& view, int32_t maxFieldCount, bool prefixColumnFirst, int32_t rounds) {
    const TZIXSearchCondition kinds[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
    for (int32_t round = 0; round < rounds; ++round) {
      int32_t fieldCount = 1 + int32_t(random() % uint32_t(maxFieldCount));
      bool partial = prefixColumnFirst && fieldCount == 1 && random() % 3 == 0;
      TZIXSearchCondition kind = kinds[random() % 5];
      TCondition first = Condition(view, kind, fieldCount, partial);
      std::optional<TCondition> second;
      if (random() % 2) {
        TZIXSearchCondition otherKind = IsLowerBound(kind) ? (random() % 2 ? scLower : scLowerEqual)
                                        : kind == scEqual ? scEqual
                                                          : (random() % 2 ? scGreater : scGreaterEqual);
        if (kind != scEqual) second = Condition(view, otherKind, fieldCount, partial);
      }
      std::vector<const TCondition*> all{&first};
      if (second) all.push_back(&*second);
      const TCondition* lower = second && !IsLowerBound(kind) ? &*second : &first;
      const TCondition* upper = second ? (lower == &first ? &*second : &first) : nullptr;
      for (bool forward : {true, false}) {
        // Going backward the bound at the high end of the range starts.
        const TCondition* start = forward || !upper ? lower : upper;
        const TCondition* end = !upper ? nullptr : forward ? upper : lower;
        std::vector<TZIXPageItemID> expected = Expected(view, all, forward);
        ASSERT_EQ(Scan(view, start, end, forward), expected) << "round " << round << (forward ? " forward" : " backward");
        TZIXPageItemID from = view.Order[random() % view.Order.size()];
        ASSERT_EQ(Scan(view, start, end, forward, from), Expected(view, all, forward, from)) << "continued, round " << round;
        CheckEstimate(view, first, second ? *second : first, expected.size());
      }
    }
  }

  // Rows with these values of a column besides the random ones, then scans
  // by each value with every condition, forward and backward, against the
  // filter.
  void CheckScansByValues(const std::vector<TIndexColumnSpec>& columns, int32_t fieldNo,
                          const std::vector<std::string>& values) {
    for (size_t n = 0; n < values.size(); ++n) {
      TBytes record = table.NewRecord();
      table.SetText(record, fieldNo, values[n]);
      table.Store(record, {RowCount / 7 + 1 + int32_t(n / 7), uint16_t(n % 7)});
    }
    TIndexView view = View(columns);
    for (const std::string& value : values)
      for (TZIXSearchCondition kind : {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual}) {
        TCondition condition{std::make_unique<TZIXScanSearchCondition>(true), table.NewRecord()};
        table.SetText(condition.Values, fieldNo, value);
        condition.Scan->Condition = kind;
        condition.Scan->KeyRecordBuffer = condition.Values.data();
        condition.Scan->KeyRecordBufferSize = int32_t(condition.Values.size());
        condition.Scan->KeyFieldCount = 1;
        for (bool forward : {true, false})
          ASSERT_EQ(Scan(view, &condition, nullptr, forward), Expected(view, {&condition}, forward))
              << "'" << value << "' condition " << int(kind) << (forward ? " forward" : " backward");
      }
  }

  void CheckEstimate(TIndexView& view, const TCondition& condition1, const TCondition& condition2, size_t actual) {
    int64_t estimate = view.Index->GetApproxRangeRecordCount(Session, RowCount, *condition1.Scan, *condition2.Scan);
    EXPECT_GE(estimate, 0);
    EXPECT_LE(estimate, RowCount);
    if (actual == 0) {
      EXPECT_EQ(estimate, 0);
    }
    EXPECT_EQ(view.Index->KeyRef()->FCompareFieldCount, view.Index->KeyRef()->GetPartCount());
  }

  TRecordIndexTestTable table;
  std::mt19937 random;
};

}  // namespace

TEST_F(RecordIndexScanTest, ScansOnAnIntegerColumnVisitWhatAFilterSelects) {
  TIndexView view = View({{"A"}});
  CheckScans(view, 1, false, 60);
}

TEST_F(RecordIndexScanTest, ScansOnACutStringColumnVisitWhatAFilterSelects) {
  TIndexView view = View({{"T", false, false, 3}});
  CheckScans(view, 1, true, 60);
}

TEST_F(RecordIndexScanTest, ScansOnACutColumnOfMixedCaseAndAccentsVisitWhatAFilterSelects) {
  TIndexView view = View({{"U", false, false, 3}});
  CheckScans(view, 1, false, 60);
}

TEST_F(RecordIndexScanTest, ScansOnACutColumnOfAccentsWithoutCaseThenIntegerVisitWhatAFilterSelects) {
  TIndexView view = View({{"U", true, true, 3}, {"A"}});
  CheckScans(view, 2, false, 60);
}

TEST_F(RecordIndexScanTest, ScansOnTwoColumnsDescendingAndWithoutCaseVisitWhatAFilterSelects) {
  TIndexView view = View({{"A", true}, {"S", false, true, 3}});
  CheckScans(view, 2, false, 60);
}

TEST_F(RecordIndexScanTest, PrefixScansOnAColumnWithoutCaseVisitWhatAFilterSelects) {
  TIndexView view = View({{"S", false, true, 3}, {"A"}});
  CheckScans(view, 2, true, 60);
}

TEST_F(RecordIndexScanTest, ScansOnACutColumnWithCaseFindWholeValuesThatOnlyCaseTellsApartInThePrefix) {
  CheckScansByValues({{"U", false, false, 3}}, FieldU,
                     {"abBa", "abbc", "abba", "ABBA", "abbA", "abbb", "abBaaaa", "abbcccc", "abbAz", "ABbc", "abb",
                      "abB", "aBBa", "ab", "abBb"});
}

TEST_F(RecordIndexScanTest, ScansOnACutColumnWithoutCaseFindWholeValuesThatOnlyAccentsTellApartInThePrefix) {
  // ab\xE9 is "abé", \xC8 beh, \xC7 alef, \xCF dal, \xD3 seen, \xE3 meem,
  // \xF3 fatha, \xF6 kasra.
  CheckScansByValues({{"U", false, true, 3}}, FieldU,
                     {"ab\xE9" "a", "abex", "ABEX", "ab\xE9", "abe", "abEz", "AB\xE9" "b", "ab\xE8" "c", "abey",
                      "\xC8\xF3\xC7\xCF", "\xC8\xC7\xD3", "\xC8\xF3\xC7\xD3", "\xC8\xC7\xCF", "\xC8\xC7",
                      "\xC8\xF6\xD3\xE3", "\xC8\xD3\xC7", "\xC8\xD3", "\xC8\xF6\xD3"});
}

// One search state serves scans of every kind in turn: bounded by one or
// two conditions, open, forward and backward, from the start or continued.
TEST_F(RecordIndexScanTest, ASearchStateSetBackServesTheNextScan) {
  TIndexView view = View({{"A"}});
  TZIXOwned<TZIXBTreeSearchInfo> kept = view.Index->CreateSearchInfo();
  for (int32_t round = 0; round < 40; ++round) {
    TCondition lower = Condition(view, random() % 2 ? scEqual : scGreaterEqual, 1, false);
    TCondition upper = Condition(view, scLowerEqual, 1, false);
    bool bounded = lower.Scan->Condition == scGreaterEqual && random() % 2;
    bool open = random() % 4 == 0;
    bool forward = random() % 2;
    std::optional<TZIXPageItemID> from;
    if (random() % 3 == 0) from = view.Order[random() % view.Order.size()];
    const TCondition* start = open ? nullptr : bounded && !forward ? &upper : &lower;
    const TCondition* end = open || !bounded ? nullptr : forward ? &upper : &lower;
    std::vector<const TCondition*> all;
    if (!open) all.push_back(&lower);
    if (bounded && !open) all.push_back(&upper);
    ASSERT_EQ(Scan(view, start, end, forward, from, kept.get()), Expected(view, all, forward, from))
        << "round " << round;
  }
}

TEST_F(RecordIndexScanTest, ScanContinuedFromARecordStartsWhereThatRecordStands) {
  TIndexView view = View({{"A"}});
  TCondition high = Condition(view, scGreaterEqual, 1, false);
  table.SetInt(high.Values, FieldA, 50);
  std::vector<TZIXPageItemID> range = Expected(view, {&high}, true);
  ASSERT_GT(range.size(), 2u);
  auto inOrder = [&](const TZIXPageItemID& id) { return std::find(view.Order.begin(), view.Order.end(), id); };
  TZIXPageItemID before = *(inOrder(range.front()) - 1);
  // From a record before the range: the range's first match.
  EXPECT_EQ(Scan(view, &high, nullptr, true, before), range);
  // From a record inside it: the record after it.
  EXPECT_EQ(Scan(view, &high, nullptr, true, range[1]), std::vector<TZIXPageItemID>(range.begin() + 2, range.end()));
  // Going backward, from a record beyond the range's low end: nothing.
  EXPECT_EQ(Scan(view, &high, nullptr, false, before), std::vector<TZIXPageItemID>{});
  // Going backward, the high end comes first.
  EXPECT_EQ(Scan(view, &high, nullptr, false, range.back()),
            std::vector<TZIXPageItemID>(range.rbegin() + 1, range.rend()));

  TCondition low = Condition(view, scLower, 1, false);
  table.SetInt(low.Values, FieldA, 5);
  std::vector<TZIXPageItemID> lowRange = Expected(view, {&low}, false);
  // Backward from a record above the range: its last match.
  EXPECT_EQ(Scan(view, &low, nullptr, false, range.front()), lowRange);
}

TEST_F(RecordIndexScanTest, ScanWithoutConditionsWalksTheWholeIndex) {
  TIndexView view = View({{"T", true, false, 3}});
  EXPECT_EQ(Scan(view, nullptr, nullptr, true), view.Order);
  std::vector<TZIXPageItemID> backward(view.Order.rbegin(), view.Order.rend());
  EXPECT_EQ(Scan(view, nullptr, nullptr, false), backward);
  TZIXPageItemID from = view.Order[100];
  EXPECT_EQ(Scan(view, nullptr, nullptr, true, from), std::vector<TZIXPageItemID>(view.Order.begin() + 101, view.Order.end()));
}

TEST_F(RecordIndexScanTest, ScanStateIsCheckedBeforeUse) {
  TIndexView view = View({{"A"}});
  TZIXPageItemID recordID{};
  TBytes buffer = table.NewRecord();
  TZIXBTreeRecordIndex& index = *view.Index;
  EXPECT_EQ(NativeErrorOf([&] { index.FindRecord(Session, true, true, nullptr, nullptr, buffer.data(), recordID, nullptr); }),
            20077);
  TZIXOwned<TZIXBTreeSearchInfo> searchInfo = index.CreateSearchInfo();
  EXPECT_FALSE(searchInfo->IsFilled);
  EXPECT_EQ(searchInfo->EndKeyPath, nullptr);
  ASSERT_TRUE(index.FindRecord(Session, true, false, nullptr, nullptr, buffer.data(), recordID, searchInfo.get()));
  EXPECT_TRUE(searchInfo->IsFilled);
  EXPECT_FALSE(searchInfo->GoForward);
  EXPECT_EQ(NativeErrorOf([&] {
              index.FindRecord(Session, true, true, nullptr, nullptr, buffer.data(), recordID, searchInfo.get());
            }),
            20078);
}

TEST_F(RecordIndexScanTest, ConditionsCompareByTheirKindAlone) {
  TIndexView view = View({{"A"}});
  TZIXScanSearchCondition lower(true), upper(true), equal(true);
  lower.Condition = scGreaterEqual;
  upper.Condition = scLower;
  equal.Condition = scEqual;
  EXPECT_EQ(view.Index->CompareConditions(lower, upper), -1);
  EXPECT_EQ(view.Index->CompareConditions(upper, lower), 1);
  EXPECT_EQ(view.Index->CompareConditions(equal, lower), 0);
}

TEST(RecordIndexEstimate, OnOneLeafCountsTheEntriesBetweenTheBounds) {
  TRecordIndexTestTable table(4056);
  table.AddField("A", aftInteger);
  table.Layout();
  for (int32_t n = 0; n < 100; ++n) {
    TBytes record = table.NewRecord();
    table.SetInt(record, 0, n);
    table.Store(record, {n, 0});
  }
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  TBytes low = table.NewRecord(), high = table.NewRecord();
  table.SetInt(low, 0, 20);
  table.SetInt(high, 0, 60);
  TZIXScanSearchCondition from(true), to(true);
  from.Condition = scGreaterEqual;
  from.KeyRecordBuffer = low.data();
  from.KeyFieldCount = 1;
  to.Condition = scLower;
  to.KeyRecordBuffer = high.data();
  to.KeyFieldCount = 1;
  // Entries 20 .. 59: the fractions 0.20 and 0.59 of the index.
  EXPECT_EQ(index.GetApproxRangeRecordCount(Session, 100, from, to), 39);
  EXPECT_EQ(index.GetApproxRangeRecordCount(Session, 100, to, from), 39);
  EXPECT_EQ(index.GetApproxRangeRecordCount(Session, 1000, to, from), 390);
  to.Condition = scLowerEqual;
  table.SetInt(high, 0, 500);
  EXPECT_EQ(index.GetApproxRangeRecordCount(Session, 50, from, to), 40) << "at most the table's record count";
}

TEST_F(RecordIndexScanTest, EachBoundComparesStringsByItsOwnPrefixRule) {
  // A whole-value lower bound and a prefix upper bound: T > "a" and the
  // first two letters of T at most "ab" takes "abc...", which the upper
  // bound compared in whole would leave out.
  TIndexView view = View({{"T", false, false, 3}});
  TCondition lower = Condition(view, scGreater, 1, false);
  table.SetText(lower.Values, FieldT, "a");
  TCondition upper = Condition(view, scLowerEqual, 1, true);
  table.SetText(upper.Values, FieldT, "ab");
  std::vector<TZIXPageItemID> expected = Expected(view, {&lower, &upper}, true);
  ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const TZIXPageItemID& id) {
    return std::string(reinterpret_cast<const char*>(table.Record(id).data() +
                                                     table.FieldDefs().GetDef(FieldT)->FMemoryOffset))
               .rfind("abc", 0) == 0;
  }));
  EXPECT_EQ(Scan(view, &lower, &upper, true), expected);
  EXPECT_EQ(Scan(view, &upper, &lower, false), std::vector<TZIXPageItemID>(expected.rbegin(), expected.rend()));
}

TEST(RecordIndexEstimate, PrefixBoundsCountEveryValueWithThePrefix) {
  TRecordIndexTestTable table(4056);
  table.AddField("T", aftString, 12);
  table.Layout();
  const char* values[] = {"aa", "ab", "aba", "abb", "abc", "ac", "b", "c"};
  for (int32_t n = 0; n < 8; ++n) {
    TBytes record = table.NewRecord();
    table.SetText(record, 0, values[n]);
    table.Store(record, {n, 0});
  }
  TZIXBTreeRecordIndex& index = table.AddIndex({{"T"}});
  TBytes prefix = table.NewRecord();
  table.SetText(prefix, 0, "ab");
  TZIXScanSearchCondition from(true), to(true);
  for (TZIXScanSearchCondition* condition : {&from, &to}) {
    condition->KeyRecordBuffer = prefix.data();
    condition->KeyFieldCount = 1;
    condition->PartialCompare = true;
  }
  from.Condition = scGreaterEqual;
  to.Condition = scLowerEqual;
  // Entries 1 .. 4 of 8: the fractions 1/8 and 4/8.
  EXPECT_EQ(index.GetApproxRangeRecordCount(Session, 8, from, to), 3);
}

namespace {

// Makes condition an equal one on the first column, of key's value.
void SetEqualOnFirstColumn(TZIXScanSearchCondition& condition, TBytes& key) {
  condition.Condition = scEqual;
  condition.KeyRecordBuffer = key.data();
  condition.KeyFieldCount = 1;
}

}  // namespace

// An equal search finds its first match in one descent and its last by
// walking on along the leaves: the first call of the scan reads the pages
// of one path down, not those of two.
TEST(RecordIndexEqualSearch, DescendsOnceForAKeyThatEndsNearItsFirstMatch) {
  TRecordIndexTestTable table;
  table.AddField("A", aftInteger);
  table.Layout();
  constexpr int32_t KeyCount = 3000;
  std::vector<int32_t> values(KeyCount);
  for (int32_t n = 0; n < KeyCount; ++n) values[size_t(n)] = (n * 7919) % KeyCount;
  for (int32_t value : values) {
    TBytes record = table.NewRecord();
    table.SetInt(record, 0, value);
    table.Store(record, {value, 0});
  }
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  TZIXKeyPath first;
  ASSERT_TRUE(index.GetFirstPosition(Session, first));
  int32_t depth = first.Count;
  ASSERT_GE(depth, 3);
  table.Pages.SetCacheCapacity(1);  // none would reallocate the cache on every read
  int64_t reads = 0;
  for (int32_t value = 0; value < KeyCount; ++value) {
    TBytes search = table.NewRecord();
    table.SetInt(search, 0, value);
    TZIXScanSearchCondition equal(true);
    SetEqualOnFirstColumn(equal, search);
    TZIXOwned<TZIXBTreeSearchInfo> searchInfo = index.CreateSearchInfo();
    TZIXPageItemID recordID{0, 0};
    int32_t readsBefore = table.Pages.ReadCount();
    ASSERT_TRUE(index.FindRecord(Session, true, true, &equal, nullptr, search.data(), recordID, searchInfo.get()));
    reads += table.Pages.ReadCount() - readsBefore;
    EXPECT_EQ(recordID.PageNo, value);
    EXPECT_FALSE(index.FindRecord(Session, false, true, &equal, nullptr, search.data(), recordID, searchInfo.get()));
  }
  // The cache keeps one page, the last given back. Two descents read
  // about 2 * depth - 1 pages (the second leaf is that page); one descent
  // reads depth pages, and a little more where a match ends its leaf or
  // equals a separator.
  EXPECT_LT(double(reads) / KeyCount, depth + 1) << reads;
  EXPECT_EQ(table.Pages.TakenPageCount(), 0);
}

// A search its caller marks as selecting one entry (every column of a
// unique key, equal) ends where it begins: it reads the pages of its way
// down and no leaf after it, where the same search unmarked looks for the
// end of the run (a leaf further where the match ends its leaf), and both
// find the same record and end at the next call.
TEST(RecordIndexEqualSearch, ASingleEntryRangeReadsNoPageForItsEnd) {
  TRecordIndexTestTable table;
  table.AddField("A", aftInteger);
  table.Layout();
  constexpr int32_t KeyCount = 3000;
  for (int32_t n = 0; n < KeyCount; ++n) {
    const int32_t value = 2 * ((n * 7919) % KeyCount);
    TBytes record = table.NewRecord();
    table.SetInt(record, 0, value);
    table.Store(record, {value, 0});
  }
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  table.Pages.SetCacheCapacity(1);
  // The reads of one search from the same cache: the first leaf, the last
  // page given back.
  auto search = [&](int32_t value, bool singleEntry, bool& found) {
    TZIXKeyPath first;
    EXPECT_TRUE(index.GetFirstPosition(Session, first));
    TBytes key = table.NewRecord();
    table.SetInt(key, 0, value);
    TZIXScanSearchCondition equal(true);
    SetEqualOnFirstColumn(equal, key);
    TZIXOwned<TZIXBTreeSearchInfo> searchInfo = index.CreateSearchInfo();
    searchInfo->SingleEntryRange = singleEntry;
    TZIXPageItemID recordID{0, 0};
    const int32_t readsBefore = table.Pages.ReadCount();
    found = index.FindRecord(Session, true, true, &equal, nullptr, key.data(), recordID, searchInfo.get());
    const int32_t reads = table.Pages.ReadCount() - readsBefore;
    if (found) {
      EXPECT_EQ(recordID.PageNo, value);
      EXPECT_FALSE(index.FindRecord(Session, false, true, &equal, nullptr, key.data(), recordID, searchInfo.get()))
          << value;
    }
    return reads;
  };
  int64_t singleReads = 0, runReads = 0;
  for (int32_t value = -1; value <= 2 * KeyCount; ++value) {
    bool singleFound = false, runFound = false;
    const int32_t single = search(value, true, singleFound);
    const int32_t run = search(value, false, runFound);
    ASSERT_EQ(singleFound, value >= 0 && value % 2 == 0 && value < 2 * KeyCount) << value;
    ASSERT_EQ(runFound, singleFound) << value;
    EXPECT_LE(single, run) << value;
    singleReads += single;
    runReads += run;
  }
  EXPECT_LT(singleReads, runReads) << "the matches that end their leaf read the next one";
  EXPECT_EQ(table.Pages.TakenPageCount(), 0);
}

// A search names the record of the entry its descent stood on, searched
// again after entries came before it on its leaf (every entry after them
// moves) and went, and for each entry of a run of equal keys that crosses
// leaves, whose later entries the scan steps to.
TEST(RecordIndexEqualSearch, NamesTheRecordOfTheEntryFoundWhileTheLeavesChange) {
  TRecordIndexTestTable table;
  table.AddField("A", aftInteger);
  table.Layout();
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  std::map<int32_t, TZIXPageItemID> idOf;
  auto insert = [&](int32_t value) {
    TBytes record = table.NewRecord();
    table.SetInt(record, 0, value);
    std::optional<TZIXPageItemID> recordID = table.Insert(record);
    ASSERT_TRUE(recordID.has_value());
    idOf[value] = *recordID;
  };
  // The records a scan of one value finds, in its order.
  auto scan = [&](int32_t value) {
    TBytes key = table.NewRecord();
    table.SetInt(key, 0, value);
    TZIXScanSearchCondition equal(true);
    SetEqualOnFirstColumn(equal, key);
    TZIXOwned<TZIXBTreeSearchInfo> searchInfo = index.CreateSearchInfo();
    std::vector<TZIXPageItemID> found;
    TZIXPageItemID recordID{0, 0};
    for (bool restart = true;
         index.FindRecord(Session, restart, true, &equal, nullptr, key.data(), recordID, searchInfo.get());
         restart = false)
      found.push_back(recordID);
    return found;
  };
  constexpr int32_t KeyCount = 400;
  for (int32_t n = 0; n < KeyCount; ++n) insert(4 * ((n * 7919) % KeyCount));
  for (int32_t value = 0; value < 4 * KeyCount; value += 4) {
    if (value > 0) insert(value - 1);
    std::vector<TZIXPageItemID> found = scan(value);
    ASSERT_EQ(found.size(), 1u) << value;
    EXPECT_TRUE(found[0] == idOf[value]) << value;
    if (value > 4) table.Delete(idOf[value - 5]);
    found = scan(value);
    ASSERT_EQ(found.size(), 1u) << value;
    EXPECT_TRUE(found[0] == idOf[value]) << value;
    EXPECT_TRUE(scan(value + 1).empty()) << value;
  }
  constexpr int32_t RunValue = 4 * KeyCount, RunLength = 60;
  std::vector<TZIXPageItemID> run;
  for (int32_t n = 0; n < RunLength; ++n) {
    insert(RunValue);
    run.push_back(idOf[RunValue]);
  }
  std::vector<TZIXPageItemID> found = scan(RunValue);
  ASSERT_EQ(found.size(), run.size());
  auto byID = [](const TZIXPageItemID& a, const TZIXPageItemID& b) {
    return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.PageItemNo < b.PageItemNo;
  };
  std::sort(found.begin(), found.end(), byID);
  std::sort(run.begin(), run.end(), byID);
  EXPECT_TRUE(std::equal(found.begin(), found.end(), run.begin()));
  EXPECT_EQ(table.Pages.TakenPageCount(), 0);
}

// The planner estimates an equal condition's rows before every search: the
// run's end is walked to from its first entry, as the scan finds it, and
// the estimate stays what two descents give, for runs within a leaf, across
// leaves and longer than the walk.
TEST(RecordIndexEstimate, AnEqualRunIsCountedWithOneDescent) {
  TRecordIndexTestTable table;
  table.AddField("A", aftInteger);
  table.Layout();
  const std::vector<int32_t> runLengths{1, 2, 5, 31, 33, 90};
  std::vector<int32_t> values;
  for (int32_t value = 0; values.size() < 3000; ++value)
    values.insert(values.end(), size_t(runLengths[size_t(value) % runLengths.size()]), value * 2);
  for (size_t n = 0; n < values.size(); ++n) {
    TBytes record = table.NewRecord();
    table.SetInt(record, 0, values[n]);
    table.Store(record, {int32_t(n), 0});
  }
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  TZIXKeyPath first;
  ASSERT_TRUE(index.GetFirstPosition(Session, first));
  const int32_t depth = first.Count;
  ASSERT_GE(depth, 3);
  table.Pages.SetCacheCapacity(1);
  const int64_t rowCount = int64_t(values.size());
  int64_t reads = 0, descentReads = 0, shortRuns = 0;
  for (int32_t value = -1; value <= values.back() + 1; ++value) {
    TBytes search = table.NewRecord();
    table.SetInt(search, 0, value);
    TZIXScanSearchCondition equal(true), sameEqual(true);
    for (TZIXScanSearchCondition* condition : {&equal, &sameEqual}) {
      condition->Condition = scEqual;
      condition->KeyRecordBuffer = search.data();
      condition->KeyFieldCount = 1;
    }
    // Two condition objects are two bounds: each is found by a descent.
    const int32_t beforeDescents = table.Pages.ReadCount();
    const int64_t byDescents = index.GetApproxRangeRecordCount(Session, rowCount, equal, sameEqual);
    const int32_t readsBefore = table.Pages.ReadCount();
    EXPECT_EQ(index.GetApproxRangeRecordCount(Session, rowCount, equal, equal), byDescents) << value;
    if (value % 2 == 0 && runLengths[size_t(value / 2) % runLengths.size()] <= 5) {
      descentReads += readsBefore - beforeDescents;
      reads += table.Pages.ReadCount() - readsBefore;
      ++shortRuns;
    }
  }
  // The cache keeps only the last page given back, so a second descent
  // reads the pages above the leaf again: a short run's walk saves at least
  // a quarter of a page read per estimate on the average.
  EXPECT_LT(reads, descentReads - shortRuns / 4) << reads << " against " << descentReads;
  EXPECT_EQ(table.Pages.TakenPageCount(), 0);
}
