// Randomized insertions, deletions and key changes checked against a
// multiset, on bare trees and on record indexes kept by a table's record
// changes: after every step the tree keeps all its invariants and holds
// exactly the multiset's entries in its order; conditional searches and the
// steps along the leaves visit exactly the matching entries, forward and
// backward. scripts/btree-long-run.sh runs the same cases far longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <variant>

#include "platform/os/Text.h"
#include "tests/engine/storage/btree/RecordIndexTestSupport.h"

namespace {

// One indexed column of a randomized table and how its values are drawn.
struct TRandomColumn {
  std::string Name;
  TZIXAdvancedFieldType Type;  // aftInteger or aftString
  int32_t Size;
  bool Descending;
  bool CaseInsensitive;
  int32_t MaxIndexedSize;
  std::string Alphabet;  // of strings, windows-1256
  int32_t MaxLength;
};

using TValue = std::optional<std::variant<int32_t, std::string>>;

struct TOracleEntry {
  std::vector<TValue> Values;
  TZIXPageItemID ID;
  TBytes Key;  // the short key its entry must carry
};

class TOracleOrder {
 public:
  explicit TOracleOrder(const std::vector<TRandomColumn>* columns) : FColumns(columns) {}

  int32_t CompareValues(const std::vector<TValue>& a, const std::vector<TValue>& b) const {
    for (size_t columnNo = 0; columnNo < FColumns->size(); ++columnNo) {
      int32_t result = CompareValue(a[columnNo], b[columnNo], (*FColumns)[columnNo]);
      if ((*FColumns)[columnNo].Descending) result = -result;
      if (result != 0) return result;
    }
    return 0;
  }
  bool operator()(const TOracleEntry& a, const TOracleEntry& b) const {
    int32_t result = CompareValues(a.Values, b.Values);
    if (result != 0) return result < 0;
    if (a.ID.PageNo != b.ID.PageNo) return a.ID.PageNo < b.ID.PageNo;
    return a.ID.PageItemNo < b.ID.PageItemNo;
  }

 private:
  static int32_t CompareValue(const TValue& a, const TValue& b, const TRandomColumn& column) {
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    if (column.Type == aftInteger) {
      int32_t x = std::get<int32_t>(*a), y = std::get<int32_t>(*b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    int result = CompareAnsiText(std::get<std::string>(*a), std::get<std::string>(*b), column.CaseInsensitive);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
  }

  const std::vector<TRandomColumn>* FColumns;
};

// What a run drives: a bare tree of the columns' keys, or a record index
// kept by a table's inserts, updates and deletes of records.
enum class TRandomTarget { Tree, RecordIndex };

class TRandomIndex {
 public:
  TRandomIndex(const std::vector<TRandomColumn>& columns, uint16_t pageDataSize, uint32_t seed,
               TRandomTarget target = TRandomTarget::Tree)
      : FColumns(columns), FOracle(&FColumns), FTable(pageDataSize), FEntries(FOracle), FRandom(seed) {
    for (const TRandomColumn& column : FColumns) FTable.AddField(column.Name, column.Type, column.Size);
    FTable.Layout();
    std::vector<TIndexColumnSpec> specs;
    for (const TRandomColumn& column : FColumns)
      specs.push_back({column.Name, column.Descending, column.CaseInsensitive, column.MaxIndexedSize});
    FKeyRef.Assign(*MakeIndexDef(specs), &FTable);
    FKeyRef.FReferenceSize = ZIXRecordReferenceSize;
    if (target == TRandomTarget::Tree)
      FTree = std::make_unique<TBTreeTestTree>(FKeyRef, pageDataSize);
    else
      FIndex = &FTable.AddIndex(specs);
  }

  // In each of the cycles the tree first grows to about target entries,
  // then shrinks to a third of that; at the end it is emptied. A share of
  // the steps changes the key of an entry instead (its record keeps its ID,
  // as a record whose indexed columns change). Checks everything after
  // every step.
  void Run(int32_t targetCount, int32_t steps, int32_t updatePercent, int32_t cycles = 1) {
    int32_t rootPageNo = RootPageNo();
    int32_t cycleSteps = std::max(steps / std::max(cycles, 1), 2);
    for (int32_t step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      FStep = step;
      bool filling = step % cycleSteps < cycleSteps / 2;
      int32_t size = int32_t(FEntries.size());
      if (updatePercent > 0 && size > 0 && Chance(updatePercent))
        UpdateRandom();
      else if (size == 0 || (filling ? Chance(size < targetCount ? 85 : 50) : Chance(size < targetCount / 3 ? 40 : 20)))
        InsertRandom();
      else
        DeleteRandom();
      if (FTree && Chance(5)) DeleteMissing();
      CheckAll();
      FMaxDepth = std::max(FMaxDepth, Depth());
      if (step % 40 == 0) CheckSearches();
    }
    while (!FEntries.empty() && !::testing::Test::HasFailure()) {
      DeleteRandom();
      CheckAll();
    }
    if (::testing::Test::HasFailure()) return;
    ASSERT_EQ(RootPageNo(), rootPageNo);
    std::unique_ptr<TZIXBTreePage> root = Page(rootPageNo);
    EXPECT_TRUE(root->IsRoot() && root->IsLeaf());
    EXPECT_EQ(root->EntryCount(), 0);
    TZIXBTreePage::PutIndexPage(root);
    EXPECT_EQ(Pages().GetPageCount(), 1);
  }

  int32_t MaxDepth() const { return FMaxDepth; }

 private:
  bool Chance(int32_t percent) { return std::uniform_int_distribution<int32_t>(0, 99)(FRandom) < percent; }
  int32_t Between(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(FRandom); }

  // The key the tree's pages are read with; a probe made with it must
  // outlive its search (a tie on a cut column reads the probe's record).
  TZIXRecordKeyRef& TreeKey() { return FTree ? FKeyRef : *FIndex->KeyRef(); }
  TMemoryPageStore& Pages() { return FTree ? FTree->Store : FTable.Pages; }
  int32_t RootPageNo() { return FTree ? FTree->RootPageNo : FIndex->RootPageNo(); }
  std::unique_ptr<TZIXBTreePage> Page(int32_t pageNo) {
    return TZIXBTreePage::GetIndexPage(&Pages(), &TreeKey(), TBTreeTestTree::Session, pageNo);
  }
  int32_t Depth() {
    std::unique_ptr<TZIXBTreePage> page = Page(RootPageNo());
    int32_t depth = 1;
    for (; !page->IsLeaf(); ++depth) {
      std::unique_ptr<TZIXBTreePage> child = Page(page->ChildPageNo(0));
      TZIXBTreePage::PutIndexPage(page);
      page = std::move(child);
    }
    TZIXBTreePage::PutIndexPage(page);
    return depth;
  }

  std::vector<TValue> RandomValues() {
    std::vector<TValue> values;
    for (const TRandomColumn& column : FColumns) {
      if (Chance(12)) {
        values.emplace_back();
      } else if (column.Type == aftInteger) {
        values.emplace_back(Between(-6, 12));
      } else {
        std::string text(size_t(Between(0, column.MaxLength)), ' ');
        for (char& c : text) c = column.Alphabet[size_t(Between(0, int32_t(column.Alphabet.size()) - 1))];
        values.emplace_back(text);
      }
    }
    return values;
  }

  TBytes RecordOf(const std::vector<TValue>& values) {
    TBytes record = FTable.NewRecord();
    for (size_t columnNo = 0; columnNo < values.size(); ++columnNo) {
      const TValue& value = values[columnNo];
      if (!value) continue;
      if (FColumns[columnNo].Type == aftInteger)
        FTable.SetInt(record, int32_t(columnNo), std::get<int32_t>(*value));
      else
        FTable.SetText(record, int32_t(columnNo), std::get<std::string>(*value));
    }
    return record;
  }

  // IDs with negative and positive page numbers and item numbers above
  // 32767, so that both halves of the reference order are used. The table
  // of a record index hands out its own.
  TZIXPageItemID NextID() {
    ++FIDCounter;
    return TZIXPageItemID{FIDCounter / 5 - 40, uint16_t((FIDCounter % 5) * 16000 + 1)};
  }

  void InsertRandom() {
    TOracleEntry entry{RandomValues(), {}, {}};
    TBytes record = RecordOf(entry.Values);
    entry.Key = FTable.ShortKey(FKeyRef, record);
    if (FTree) {
      entry.ID = FTable.Store(record, NextID());
      FTree->Insert(FTable.ShortKey(FKeyRef, record), entry.ID);
    } else {
      std::optional<TZIXPageItemID> id = FTable.Insert(record);
      ASSERT_TRUE(id.has_value());
      entry.ID = *id;
    }
    FEntries.insert(entry);
  }

  void DeleteRandom() {
    auto chosen = std::next(FEntries.begin(), Between(0, int32_t(FEntries.size()) - 1));
    if (FTree) {
      TBytes record = RecordOf(chosen->Values);
      ASSERT_TRUE(FTree->Delete(FTable.ShortKey(FKeyRef, record), chosen->ID)) << "step " << FStep;
      FTable.Erase(chosen->ID);
    } else {
      FTable.Delete(chosen->ID);
    }
    FEntries.erase(chosen);
  }

  // Often only one column changes, so that the entry moves a short way.
  void UpdateRandom() {
    auto chosen = std::next(FEntries.begin(), Between(0, int32_t(FEntries.size()) - 1));
    TOracleEntry changed = *chosen;
    std::vector<TValue> values = RandomValues();
    if (Chance(50)) {
      size_t columnNo = size_t(Between(0, int32_t(FColumns.size()) - 1));
      changed.Values[columnNo] = values[columnNo];
    } else {
      changed.Values = values;
    }
    TBytes record = RecordOf(changed.Values);
    changed.Key = FTable.ShortKey(FKeyRef, record);
    if (FTree) {
      // As the record index does: the old key goes while the table still
      // holds the old record (a tie on a cut column reads it), the new one
      // after the new record is stored.
      ASSERT_TRUE(FTree->Delete(FTable.ShortKey(FKeyRef, RecordOf(chosen->Values)), chosen->ID)) << "step " << FStep;
      FTable.Store(record, changed.ID);
      FTree->Insert(FTable.ShortKey(FKeyRef, record), changed.ID);
    } else {
      ASSERT_TRUE(FTable.Update(changed.ID, record));
    }
    FEntries.erase(chosen);
    FEntries.insert(changed);
  }

  // A key with an ID that is not in the tree: nothing is found, nothing written.
  void DeleteMissing() {
    TBytes record = RecordOf(RandomValues());
    TZIXPageItemID missing{9999, 1};
    FTable.Store(record, missing);
    int32_t writes = FTree->Store.WriteCount();
    EXPECT_FALSE(FTree->Delete(FTable.ShortKey(FKeyRef, record), missing));
    EXPECT_EQ(FTree->Store.WriteCount(), writes);
    FTable.Erase(missing);
  }

  void CheckAll() {
    std::vector<TBTreeEntry> entries;
    ASSERT_TRUE(TBTreeChecker(Pages(), TreeKey(), RootPageNo()).Check(&entries)) << "step " << FStep;
    ASSERT_EQ(entries.size(), FEntries.size()) << "step " << FStep;
    size_t entryNo = 0;
    for (const TOracleEntry& expected : FEntries) {
      const TBTreeEntry& entry = entries[entryNo++];
      ASSERT_EQ(entry.Reference, RecordIDBytes(expected.ID)) << "step " << FStep << ", entry " << entryNo - 1;
      ASSERT_EQ(entry.Key, expected.Key);
    }
  }

  void CheckSearches() {
    for (int32_t probe = 0; probe < 3; ++probe) {
      std::vector<TValue> searchValues =
          FEntries.empty() || Chance(40) ? RandomValues()
                                         : std::next(FEntries.begin(), Between(0, int32_t(FEntries.size()) - 1))->Values;
      TBytes searchRecord = RecordOf(searchValues);
      for (TZIXSearchCondition condition : {scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual})
        for (bool first : {true, false}) CheckSearch(searchValues, searchRecord, condition, first);
    }
  }

  // Searches and steps through the bare tree's helpers or the record
  // index's own operations.
  bool FindByCondition(bool first, const TBytes& key, TZIXSearchCondition condition, TZIXKeyPath& position) {
    if (FTree) return FTree->FindByCondition(first, key, condition, position);
    std::unique_ptr<TZIXBTreePage> root = FIndex->GetIndexPage(TBTreeTestTree::Session, RootPageNo());
    bool found = root->FindByCondition(TBTreeTestTree::Session, first, key.data(), condition, position);
    TZIXBTreePage::PutIndexPage(root);
    return found;
  }
  bool Step(TZIXKeyPath& position, bool forward) {
    if (FTree) return FTree->Step(position, forward);
    return forward ? FIndex->GetNextPosition(TBTreeTestTree::Session, position)
                   : FIndex->GetPriorPosition(TBTreeTestTree::Session, position);
  }
  TBytes ReferenceAt(const TZIXKeyPath& position) {
    if (FTree) return FTree->EntryAt(position).Reference;
    return RecordIDBytes(FIndex->GetRecordID(TBTreeTestTree::Session, position));
  }

  void CheckSearch(const std::vector<TValue>& searchValues, const TBytes& searchRecord,
                   TZIXSearchCondition condition, bool first) {
    std::vector<TBytes> expected;
    for (const TOracleEntry& entry : FEntries)
      if (SatisfiesSearchCondition(condition, FOracle.CompareValues(entry.Values, searchValues)))
        expected.push_back(RecordIDBytes(entry.ID));
    if (!first) std::reverse(expected.begin(), expected.end());
    // The search record must outlive the search: a tie on a cut column
    // reads its full key from it.
    TBytes key = FTable.ShortKey(TreeKey(), searchRecord);
    TZIXKeyPath position;
    bool found = FindByCondition(first, key, condition, position);
    ASSERT_EQ(found, !expected.empty()) << "condition " << int(condition) << (first ? " first" : " last");
    // The leaves hold the multiset's entries in its order (checked after
    // every step), so the matches are a run that starts where the search
    // stands.
    std::vector<TBytes> visited;
    if (found) {
      do visited.push_back(ReferenceAt(position));
      while (visited.size() < expected.size() && Step(position, first));
    }
    ASSERT_EQ(visited, expected) << "condition " << int(condition) << (first ? " first" : " last");
    ASSERT_EQ(Pages().TakenPageCount(), 0);
  }

  std::vector<TRandomColumn> FColumns;
  TOracleOrder FOracle;
  TRecordIndexTestTable FTable;
  // Makes the expected keys; the tree's own key when the run drives a bare tree.
  TZIXRecordKeyRef FKeyRef;
  std::unique_ptr<TBTreeTestTree> FTree;
  TZIXBTreeRecordIndex* FIndex = nullptr;  // owned by the table
  std::multiset<TOracleEntry, TOracleOrder> FEntries;
  std::mt19937 FRandom;
  int32_t FIDCounter = 0;
  int32_t FMaxDepth = 0;
  int32_t FStep = 0;
};

struct TRandomCase {
  const char* Name;
  std::vector<TRandomColumn> Columns;
  uint16_t PageDataSize;
  int32_t TargetCount;
  int32_t Steps;
  uint32_t FirstSeed;
  int32_t Runs = 2;  // seeds FirstSeed, FirstSeed + 1, ...
  int32_t UpdatePercent = 0;
  int32_t MinDepth = 3;
  TRandomTarget Target = TRandomTarget::Tree;
  int32_t Cycles = 1;
};

void PrintTo(const TRandomCase& randomCase, std::ostream* out) { *out << randomCase.Name; }

// A longer search than the suite's, where set (scripts/btree-long-run.sh):
// ZIX_BTREE_RANDOM_RUNS seeds per case from ZIX_BTREE_RANDOM_SEED on, and
// ZIX_BTREE_RANDOM_STEPS steps per run. A failure names its seed.
int32_t FromEnvironment(const char* name, int32_t otherwise) {
  const char* text = std::getenv(name);
  return text && std::atoi(text) > 0 ? std::atoi(text) : otherwise;
}

class BTreeRandomTest : public ::testing::TestWithParam<TRandomCase> {};

TEST_P(BTreeRandomTest, KeepsInvariantsAndTheMultisetsOrder) {
  const TRandomCase& randomCase = GetParam();
  int32_t runs = FromEnvironment("ZIX_BTREE_RANDOM_RUNS", randomCase.Runs);
  int32_t steps = FromEnvironment("ZIX_BTREE_RANDOM_STEPS", randomCase.Steps);
  for (int32_t run = 0; run < runs && !HasFailure(); ++run) {
    uint32_t seed = uint32_t(FromEnvironment("ZIX_BTREE_RANDOM_SEED", int32_t(randomCase.FirstSeed))) + uint32_t(run);
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    TRandomIndex index(randomCase.Columns, randomCase.PageDataSize, seed, randomCase.Target);
    index.Run(randomCase.TargetCount, steps, randomCase.UpdatePercent,
              FromEnvironment("ZIX_BTREE_RANDOM_CYCLES", randomCase.Cycles));
    // Shorter runs than the case's need not grow as deep.
    if (steps >= randomCase.Steps) {
      EXPECT_GE(index.MaxDepth(), randomCase.MinDepth);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BTreeRandomTest,
    ::testing::Values(
        TRandomCase{"IntegerWithNulls", {{"A", aftInteger, 0, false, false, 20, "", 0}}, 80, 260, 700, 1},
        // Leaves of 9 and nodes of 11 entries fill their pages exactly.
        TRandomCase{"IntegerExactlyFilledPages", {{"A", aftInteger, 0, false, false, 20, "", 0}}, 117, 400, 1000, 1},
        TRandomCase{"DescendingIntegerThenString",
                    {{"A", aftInteger, 0, true, false, 20, "", 0}, {"S", aftString, 6, false, false, 20, "abc", 3}},
                    110, 260, 700, 1},
        TRandomCase{"CaseInsensitiveStringThenInteger",
                    {{"S", aftString, 5, false, true, 20, "abAB", 3}, {"A", aftInteger, 0, false, false, 20, "", 0}},
                    100, 260, 700, 1},
        TRandomCase{"CutStringThenDescendingInteger",
                    {{"S", aftString, 12, false, false, 3, "ab", 7}, {"A", aftInteger, 0, true, false, 20, "", 0}},
                    90, 260, 700, 1},
        // Kept prefixes that case, accents or diacritics alone tell apart,
        // while the whole values differ in a later letter; \xE9 is an
        // accented e, \xC8 beh, \xC7 alef, \xF3 fatha, \xF6 kasra and \x9D
        // the zero-width non-joiner. Diacritics and the non-joiner take room
        // in the prefix without giving a letter, so one prefix may tie with
        // separators far apart in a node.
        TRandomCase{"CutMixedCaseString", {{"S", aftString, 12, false, false, 3, "abBe\xE9", 6}}, 90, 260, 700, 1},
        TRandomCase{"CutAccentedStringWithoutCaseThenInteger",
                    {{"S", aftString, 12, false, true, 3, "aBe\xE9\xC8\xC7\xF3\xF6\x9D", 6},
                     {"A", aftInteger, 0, false, false, 20, "", 0}},
                    90, 260, 700, 1},
        // A prefix that begins with a diacritic ties with plain ones; the
        // leaves keep their order while first entries of leaves go.
        TRandomCase{"CutArabicStringWithDiacritics",
                    {{"S", aftString, 12, false, false, 3, "\xC8\xC7\xD3\xF3\xF6\x9D", 6}}, 90, 260, 700, 1}),
    [](const ::testing::TestParamInfo<TRandomCase>& info) { return std::string(info.param.Name); });

}  // namespace

namespace {

// Pages of few entries make deep trees in which merges cascade through
// several levels at once, and in which a node's first entry, whose key no
// search reads, is often the one a merge moves. Descending leading columns
// and NULLs make the first entry's key (zeros when made by a root split)
// fall anywhere in the order.
const std::vector<TRandomColumn> DescendingThenInteger = {{"A", aftInteger, 0, true, false, 20, "", 0},
                                                          {"C", aftInteger, 0, false, false, 20, "", 0}};
const std::vector<TRandomColumn> DescendingThenCutString = {{"C", aftInteger, 0, true, false, 20, "", 0},
                                                            {"S", aftString, 12, false, false, 5, "abc", 8}};
const std::vector<TRandomColumn> LongDescendingStringThenInteger = {{"L", aftString, 40, true, false, 40, "abc", 3},
                                                                    {"C", aftInteger, 0, false, false, 20, "", 0}};

INSTANTIATE_TEST_SUITE_P(
    SmallPages, BTreeRandomTest,
    ::testing::Values(
        // Leaf entries of 16 bytes and node entries of 14: 66 data bytes
        // hold 3 of each, 80 hold 3 leaf and 4 node entries, 82 hold 4 of
        // each, 98 hold 5 of each. Growing and shrinking again and again
        // leaves nodes of a single child between full neighbours.
        TRandomCase{"ThreeEntryPages", DescendingThenInteger, 66, 100, 900, 1, 1, 30, 5, TRandomTarget::Tree, 3},
        TRandomCase{"ThreeEntryLeavesFourEntryNodes", DescendingThenInteger, 80, 150, 1500, 4, 1, 30, 5,
                    TRandomTarget::Tree, 3},
        TRandomCase{"FourEntryPages", DescendingThenInteger, 82, 150, 2500, 1, 1, 30, 5, TRandomTarget::Tree, 5},
        TRandomCase{"FiveEntryPages", DescendingThenInteger, 98, 600, 2000, 6, 1, 30, 5, TRandomTarget::Tree, 2},
        // Entries of 19 and 17 bytes: 3 per leaf and 4 per node.
        TRandomCase{"CutStringThreeEntryLeaves", DescendingThenCutString, 86, 150, 1500, 2, 1, 30, 5,
                    TRandomTarget::Tree, 3},
        // Entries of 53 and 51 bytes: 4 per page.
        TRandomCase{"LongStringFourEntryPages", LongDescendingStringThenInteger, 230, 300, 1500, 5, 1, 30, 5,
                    TRandomTarget::Tree, 3},
        // The same trees kept by a table's record index.
        TRandomCase{"RecordIndexThreeEntryPages", DescendingThenInteger, 66, 100, 3000, 2, 1, 30, 5,
                    TRandomTarget::RecordIndex, 10},
        TRandomCase{"RecordIndexCutStringThreeEntryLeaves", DescendingThenCutString, 86, 150, 500, 1, 1, 30, 5,
                    TRandomTarget::RecordIndex, 1}),
    [](const ::testing::TestParamInfo<TRandomCase>& info) { return std::string(info.param.Name); });

}  // namespace

namespace {

// Page-number trees: 2-byte values beside signed page numbers, ordered by
// page number, then by the value's bytes as stored.
TEST(BTreePageNumberRandomTest, KeepsInvariantsAndTheMultisetsOrder) {
  using TPair = std::pair<int32_t, TBytes>;
  TZIXPageKeyRef keyRef;
  TBTreeTestTree tree(keyRef, 66);
  std::multiset<TPair> expected;
  std::mt19937 random(7);
  auto between = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
  int32_t maxDepth = 0;
  for (int32_t step = 0; step < 900; ++step) {
    bool insert = expected.empty() || between(0, 99) < (step < 500 ? 75 : 30);
    if (insert) {
      TPair entry{between(-40, 40), PageValueBytes(uint16_t(between(0, 65535)))};
      tree.Insert(PageKeyBytes(entry.first), entry.second);
      expected.insert(entry);
    } else {
      auto chosen = std::next(expected.begin(), between(0, int32_t(expected.size()) - 1));
      ASSERT_TRUE(tree.Delete(PageKeyBytes(chosen->first), chosen->second));
      expected.erase(chosen);
    }
    std::vector<TBTreeEntry> entries;
    ASSERT_TRUE(CheckBTree(tree, &entries)) << "step " << step;
    ASSERT_EQ(entries.size(), expected.size());
    size_t entryNo = 0;
    for (const TPair& pair : expected) {
      ASSERT_EQ(LoadValue<int32_t>(entries[entryNo].Key.data()), pair.first);
      ASSERT_EQ(entries[entryNo++].Reference, pair.second);
    }
    maxDepth = std::max(maxDepth, tree.Depth());
  }
  EXPECT_GE(maxDepth, 3);
  EXPECT_EQ(tree.RootPageNo, 0);
}

}  // namespace
