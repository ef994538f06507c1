// Randomized insertions and deletions checked against a multiset: after
// every step the tree keeps all its invariants and holds exactly the
// multiset's entries in its order; conditional searches and the steps along
// the leaves visit exactly the matching entries, forward and backward.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <variant>

#include "platform/os/Text.h"
#include "tests/engine/storage/BTreeTestSupport.h"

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

class TRandomIndex {
 public:
  TRandomIndex(const std::vector<TRandomColumn>& columns, uint16_t pageDataSize, uint32_t seed)
      : FColumns(columns), FOracle(&FColumns), FEntries(FOracle), FRandom(seed) {
    for (const TRandomColumn& column : FColumns) FTable.AddField(column.Name, column.Type, column.Size);
    FTable.Layout();
    std::vector<TIndexColumnSpec> specs;
    for (const TRandomColumn& column : FColumns)
      specs.push_back({column.Name, column.Descending, column.CaseInsensitive, column.MaxIndexedSize});
    FKeyRef.Assign(*MakeIndexDef(specs), &FTable);
    FKeyRef.FReferenceSize = ZIXRecordReferenceSize;
    FTree = std::make_unique<TBTreeTestTree>(FKeyRef, pageDataSize);
  }

  // Inserts while below target entries, then alternates, then empties the
  // tree; checks everything after every step.
  void Run(int32_t targetCount, int32_t steps) {
    int32_t rootPageNo = FTree->RootPageNo;
    for (int32_t step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      bool filling = step < steps / 2;
      int32_t size = int32_t(FEntries.size());
      bool insert = size == 0 || (filling ? Chance(size < targetCount ? 85 : 50) : Chance(size < targetCount / 3 ? 40 : 20));
      if (insert)
        InsertRandom();
      else
        DeleteRandom();
      if (Chance(5)) DeleteMissing();
      CheckAll();
      FMaxDepth = std::max(FMaxDepth, FTree->Depth());
      if (step % 40 == 0) CheckSearches();
    }
    while (!FEntries.empty() && !::testing::Test::HasFailure()) {
      DeleteRandom();
      CheckAll();
    }
    ASSERT_EQ(FTree->RootPageNo, rootPageNo);
    std::unique_ptr<TZIXBTreePage> root = FTree->Root();
    EXPECT_TRUE(root->IsRoot() && root->IsLeaf());
    EXPECT_EQ(root->EntryCount(), 0);
    TZIXBTreePage::PutIndexPage(root);
    EXPECT_EQ(FTree->Store.GetPageCount(), 1);
  }

  int32_t MaxDepth() const { return FMaxDepth; }

 private:
  bool Chance(int32_t percent) { return std::uniform_int_distribution<int32_t>(0, 99)(FRandom) < percent; }
  int32_t Between(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(FRandom); }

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
  // 32767, so that both halves of the reference order are used.
  TZIXPageItemID NextID() {
    ++FIDCounter;
    return TZIXPageItemID{FIDCounter / 5 - 40, uint16_t((FIDCounter % 5) * 16000 + 1)};
  }

  void InsertRandom() {
    TOracleEntry entry{RandomValues(), NextID()};
    TBytes record = RecordOf(entry.Values);
    FTable.Store(record, entry.ID);
    FTree->Insert(FTable.ShortKey(FKeyRef, record), entry.ID);
    FEntries.insert(entry);
  }

  void DeleteRandom() {
    auto chosen = std::next(FEntries.begin(), Between(0, int32_t(FEntries.size()) - 1));
    TBytes record = RecordOf(chosen->Values);
    ASSERT_TRUE(FTree->Delete(FTable.ShortKey(FKeyRef, record), chosen->ID));
    FTable.Erase(chosen->ID);
    FEntries.erase(chosen);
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
    ASSERT_TRUE(CheckBTree(*FTree, &entries));
    ASSERT_EQ(entries.size(), FEntries.size());
    size_t entryNo = 0;
    for (const TOracleEntry& expected : FEntries) {
      const TBTreeEntry& entry = entries[entryNo++];
      ASSERT_EQ(entry.Reference, RecordIDBytes(expected.ID)) << "entry " << entryNo - 1;
      ASSERT_EQ(entry.Key, FTable.ShortKey(FKeyRef, RecordOf(expected.Values)));
    }
  }

  std::vector<TValue> ValuesOf(const TBytes& reference) {
    auto id = LoadValue<TZIXPageItemID>(reference.data());
    auto found = std::find_if(FEntries.begin(), FEntries.end(), [&](const TOracleEntry& entry) {
      return entry.ID == id;
    });
    return found->Values;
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

  void CheckSearch(const std::vector<TValue>& searchValues, const TBytes& searchRecord,
                   TZIXSearchCondition condition, bool first) {
    std::vector<TBytes> expected;
    for (const TOracleEntry& entry : FEntries)
      if (SatisfiesSearchCondition(condition, FOracle.CompareValues(entry.Values, searchValues)))
        expected.push_back(RecordIDBytes(entry.ID));
    if (!first) std::reverse(expected.begin(), expected.end());
    // The search record must outlive the search: a tie on a cut column
    // reads its full key from it.
    TBytes key = FTable.ShortKey(FKeyRef, searchRecord);
    TZIXKeyPath position;
    bool found = FTree->FindByCondition(first, key, condition, position);
    ASSERT_EQ(found, !expected.empty()) << "condition " << int(condition) << (first ? " first" : " last");
    std::vector<TBytes> visited;
    if (found) {
      do {
        TBytes reference = FTree->EntryAt(position).Reference;
        if (!SatisfiesSearchCondition(condition, FOracle.CompareValues(ValuesOf(reference), searchValues))) break;
        visited.push_back(reference);
      } while (FTree->Step(position, first));
    }
    ASSERT_EQ(visited, expected) << "condition " << int(condition) << (first ? " first" : " last");
    ASSERT_EQ(FTree->Store.TakenPageCount(), 0);
  }

  std::vector<TRandomColumn> FColumns;
  TOracleOrder FOracle;
  TBTreeTestTable FTable;
  TZIXRecordKeyRef FKeyRef;
  std::unique_ptr<TBTreeTestTree> FTree;
  std::multiset<TOracleEntry, TOracleOrder> FEntries;
  std::mt19937 FRandom;
  int32_t FIDCounter = 0;
  int32_t FMaxDepth = 0;
};

struct TRandomCase {
  const char* Name;
  std::vector<TRandomColumn> Columns;
  uint16_t PageDataSize;
  int32_t TargetCount;
  int32_t Steps;
  uint32_t Seed;
};

class BTreeRandomTest : public ::testing::TestWithParam<TRandomCase> {};

TEST_P(BTreeRandomTest, KeepsInvariantsAndTheMultisetsOrder) {
  const TRandomCase& randomCase = GetParam();
  for (uint32_t seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    TRandomIndex index(randomCase.Columns, randomCase.PageDataSize, seed);
    index.Run(randomCase.TargetCount, randomCase.Steps);
    EXPECT_GE(index.MaxDepth(), 3);

  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BTreeRandomTest,
    ::testing::Values(
        TRandomCase{"IntegerWithNulls", {{"A", aftInteger, 0, false, false, 20, "", 0}}, 80, 260, 700, 1},
        // Leaves of 9 and nodes of 11 entries fill their pages exactly.
        TRandomCase{"IntegerExactlyFilledPages", {{"A", aftInteger, 0, false, false, 20, "", 0}}, 117, 400, 1000, 2},
        TRandomCase{"DescendingIntegerThenString",
                    {{"A", aftInteger, 0, true, false, 20, "", 0}, {"S", aftString, 6, false, false, 20, "abc", 3}},
                    110, 260, 700, 3},
        TRandomCase{"CaseInsensitiveStringThenInteger",
                    {{"S", aftString, 5, false, true, 20, "abAB", 3}, {"A", aftInteger, 0, false, false, 20, "", 0}},
                    100, 260, 700, 4},
        TRandomCase{"CutStringThenDescendingInteger",
                    {{"S", aftString, 12, false, false, 3, "ab", 7}, {"A", aftInteger, 0, true, false, 20, "", 0}},
                    90, 260, 700, 5},
        // Kept prefixes that case, accents or diacritics alone tell apart,
        // while the whole values differ in a later letter; \xE9 is an
        // accented e, \xC8 beh, \xC7 alef, \xF3 fatha, \xF6 kasra and \x9D
        // the zero-width non-joiner. Diacritics and the non-joiner take room
        // in the prefix without giving a letter, so one prefix may tie with
        // separators far apart in a node.
        TRandomCase{"CutMixedCaseString", {{"S", aftString, 12, false, false, 3, "abBe\xE9", 6}}, 90, 260, 700, 6},
        TRandomCase{"CutAccentedStringWithoutCaseThenInteger",
                    {{"S", aftString, 12, false, true, 3, "aBe\xE9\xC8\xC7\xF3\xF6\x9D", 6},
                     {"A", aftInteger, 0, false, false, 20, "", 0}},
                    90, 260, 700, 7},
        // A prefix that begins with a diacritic ties with plain ones; the
        // leaves keep their order while first entries of leaves go.
        TRandomCase{"CutArabicStringWithDiacritics",
                    {{"S", aftString, 12, false, false, 3, "\xC8\xC7\xD3\xF3\xF6\x9D", 6}}, 90, 260, 700, 8}),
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
