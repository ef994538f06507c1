// A record index built at once from its table's records against the same
// index filled insert by insert: the same leaf entries in the same order,
// a tree that passes every invariant check, and one that takes inserts and
// deletes afterwards as the other does. Small pages give deep trees; keys
// with NULLs, ties, descending columns and strings cut in the key (ties
// that the full values settle); with and without an order suggested, right
// or wrong; in memory, and in a memory that holds a few dozen entries, so
// that the entries go through sorted runs that the build merges.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/btree/ZIXBTreeBulkBuild.h"
#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/storage/tables/ZIXTableData.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/btree/RecordIndexTestSupport.h"

namespace {

// What order the build is offered before the entries. OneSwapped is an
// index of an older order: right but for one pair in the middle. Longer
// names a number past the entries added (a copy that stopped early);
// Shorter lacks the last entry's (a record more than the index named).
enum class TSuggestion { None, Right, Reversed, Repeated, OneSwapped, Longer, Shorter };

// The memory the build holds entries in: no limit, the fewest entries
// (runs throughout), or as many as the suggestion names (runs after).
enum class TLimit { None, Fewest, Suggested };

struct TBulkCase {
  const char* Name;
  std::vector<TIndexColumnSpec> Columns;
  TSuggestion Suggestion;
  TLimit Limit = TLimit::None;
  // Rows beyond the usual few, for entries in several of the regions that
  // suggested places are filled through.
  int32_t Rows = 0;
};

// Entries a build in runs holds at once: the fewest a limit allows.
constexpr int64_t EntriesPerRun = TZIXBTreeBulkBuild::MinRunEntries;
// Rows whose entries of three cut texts and an integer (about 100 bytes
// each) fill more than one of the build's regions of suggested places.
constexpr int32_t ManyRows = 4000;
const std::vector<TIndexColumnSpec> ThreeCutTextsAndInteger = {
    {"S", false, true, 4}, {"U", false, true, 3}, {"V", true, true, 3}, {"A"}};

void PrintTo(const TBulkCase& test, std::ostream* out) { *out << test.Name; }

// Leaf entries as (key, reference) pairs, which compare.
std::vector<std::pair<TBytes, TBytes>> Pairs(const std::vector<TBTreeEntry>& entries) {
  std::vector<std::pair<TBytes, TBytes>> pairs;
  for (const TBTreeEntry& entry : entries) pairs.emplace_back(entry.Key, entry.Reference);
  return pairs;
}

// UTF-16 text in the machine's order, as a wide field holds it.
std::string WideBytes(const std::string& text) {
  std::string bytes;
  for (char c : text) bytes += {c, '\0'};
  return bytes;
}

// A table of an integer A with many ties and NULLs, a string S of 12
// letters whose values share long prefixes, and two wide texts U and V
// of a few such values each, the same few in both, in letter cases that
// tie without regard to case.
class TBulkTable {
 public:
  TBulkTable() {
    Table.AddField("A", aftInteger);
    Table.AddField("S", aftString, 12);
    Table.AddField("U", aftWideString, 12);
    Table.AddField("V", aftWideString, 12);
    Table.Layout();
  }
  TBytes Row(uint32_t seed) {
    TBytes row = Table.NewRecord();
    if (seed % 9 != 0) Table.SetInt(row, 0, int32_t(seed % 13));
    if (seed % 7 != 0) Table.SetText(row, 1, std::string(seed % 3 == 0 ? "abcdefg" : "abcd") + std::to_string(seed % 50));
    static const char* const words[] = {"abcdef", "abcdeF", "abcdefg", "abcdex", "Abcd", "abc"};
    Table.SetText(row, 2, WideBytes(words[seed % 6]));
    if (seed % 11 != 0) Table.SetText(row, 3, WideBytes(words[(seed / 6) % 6]));
    return row;
  }
  TRecordIndexTestTable Table;
};

std::vector<uint32_t> SuggestedOrder(TSuggestion suggestion, const std::vector<TZIXPageItemID>& physical,
                                     const std::vector<TZIXPageItemID>& indexOrder) {
  // The ID's fields are packed: read by value, not bound by reference.
  const auto place = [](const TZIXPageItemID& id) {
    const int32_t pageNo = id.PageNo;
    const uint16_t itemNo = id.PageItemNo;
    return std::pair(pageNo, itemNo);
  };
  std::map<std::pair<int32_t, uint16_t>, uint32_t> positions;
  for (const TZIXPageItemID& id : physical) positions.emplace(place(id), positions.size());
  std::vector<uint32_t> order;
  for (const TZIXPageItemID& id : indexOrder) order.push_back(positions.at(place(id)));
  if (suggestion == TSuggestion::Reversed) std::reverse(order.begin(), order.end());
  if (suggestion == TSuggestion::Repeated && order.size() > 2) order[1] = order[0];
  if (suggestion == TSuggestion::OneSwapped && order.size() > 2)
    std::swap(order[order.size() / 2], order[order.size() / 2 + 1]);
  if (suggestion == TSuggestion::Longer) order.push_back(uint32_t(order.size()));
  if (suggestion == TSuggestion::Shorter) order.erase(std::find(order.begin(), order.end(), order.size() - 1));
  if (suggestion == TSuggestion::None) order.clear();
  return order;
}

class BulkBuildTest : public ::testing::TestWithParam<TBulkCase> {};

TEST_P(BulkBuildTest, GivesTheTreeOfInsertsOneByOne) {
  const TBulkCase& test = GetParam();
  const int32_t rows = test.Rows > 0 ? test.Rows : RandomRunLength("ZIX_BULK_BUILD_ROWS", 700, 200);
  std::mt19937 random(17);
  std::vector<uint32_t> seeds;
  for (int32_t n = 0; n < rows; ++n) seeds.push_back(random());

  TBulkTable inserted, built;
  TZIXBTreeRecordIndex& byInserts = inserted.Table.AddIndex(test.Columns);
  for (uint32_t seed : seeds) ASSERT_TRUE(inserted.Table.Insert(inserted.Row(seed)));
  for (uint32_t seed : seeds) ASSERT_TRUE(built.Table.Insert(built.Row(seed)));
  // An index made without a cursor takes its root in the internal session.
  TZIXBTreeRecordIndex& byBuild = built.Table.AddIndex(test.Columns, false, false);
  built.Table.Pages.ApplyChanges(TZIXStorageTableData::InternalSessionID);
  ASSERT_TRUE(TZIXBTreeBulkBuild::CanBuild(byBuild, TRecordIndexTestTable::Session));

  TZIXBTreeBulkBuild build(byBuild, TRecordIndexTestTable::Session);
  const std::vector<TZIXPageItemID> physical = built.Table.RecordIDs();
  const std::vector<uint32_t> suggested =
      SuggestedOrder(test.Suggestion, physical, inserted.Table.IndexOrder(byInserts));
  if (test.Limit == TLimit::Fewest) build.SetMemoryLimit(1);
  if (test.Limit == TLimit::Suggested) build.SetMemoryLimit(int64_t(suggested.size()) * build.BytesPerEntry());
  build.SuggestOrder(suggested);
  if (test.Rows > 0)
    EXPECT_GT(int64_t(rows) * (build.BytesPerEntry() - int64_t(sizeof(uint32_t))),
              int64_t(TZIXBTreeBulkBuild::PlaceRegionBytes));
  for (const TZIXPageItemID& id : physical) build.Add(built.Table.Record(id).data(), id);
  EXPECT_EQ(build.Count(), int64_t(physical.size()));
  // Every full memory became a run; the rest is merged from runs too.
  const size_t held = test.Limit == TLimit::Fewest ? size_t(EntriesPerRun) : std::max(suggested.size(), size_t(1));
  EXPECT_EQ(build.RunCount(), test.Limit == TLimit::None ? 0 : int32_t((physical.size() - 1) / held));
  build.Build();
  built.Table.Pages.ApplyChanges(TRecordIndexTestTable::Session);
  EXPECT_FALSE(TZIXBTreeBulkBuild::CanBuild(byBuild, TRecordIndexTestTable::Session));

  auto check = [&](const char* when) {
    EXPECT_TRUE(Pairs(built.Table.Entries(byBuild)) == Pairs(inserted.Table.Entries(byInserts))) << when;
    EXPECT_TRUE(TBTreeChecker(built.Table.Pages, *byBuild.KeyRef(), byBuild.RootPageNo()).Check()) << when;
  };
  check("after the build");
  // The same changes to both: deletes that merge pages, inserts that split.
  for (size_t n = 0; n < physical.size(); n += 3) {
    inserted.Table.Delete(physical[n]);
    built.Table.Delete(physical[n]);
  }
  for (int32_t n = 0; n < rows / 2; ++n) {
    const uint32_t seed = random();
    ASSERT_EQ(inserted.Table.Insert(inserted.Row(seed)), built.Table.Insert(built.Row(seed)));
  }
  check("after changes");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BulkBuildTest,
    ::testing::Values(TBulkCase{"Integer", {{"A"}}, TSuggestion::None},
                      TBulkCase{"IntegerRightOrder", {{"A"}}, TSuggestion::Right},
                      TBulkCase{"IntegerReversedOrder", {{"A"}}, TSuggestion::Reversed},
                      TBulkCase{"IntegerRepeatedEntry", {{"A"}}, TSuggestion::Repeated},
                      TBulkCase{"CutString", {{"S", false, false, 4}}, TSuggestion::None},
                      TBulkCase{"CutStringRightOrder", {{"S", false, false, 4}}, TSuggestion::Right},
                      TBulkCase{"DescendingAndCut", {{"A", true}, {"S", true, true, 5}}, TSuggestion::Reversed},
                      TBulkCase{"WholeString", {{"S", false, false, 20}, {"A"}}, TSuggestion::None},
                      // Cut texts tied by their prefixes and often by their
                      // whole values: the integer after them decides.
                      TBulkCase{"CutStringThenIntegerOneSwapped", {{"S", false, true, 4}, {"A"}},
                                TSuggestion::OneSwapped},
                      TBulkCase{"CutStringThenIntegerRightOrder", {{"S", false, true, 4}, {"A"}},
                                TSuggestion::Right},
                      // The cut text after an integer with many ties, and
                      // a second cut text after it: keys of the same bytes
                      // up to the first cut text still go on to the full
                      // keys, where a pair out of order shows.
                      TBulkCase{"IntegerThenCutStringOneSwapped", {{"A"}, {"S", false, true, 4}},
                                TSuggestion::OneSwapped},
                      TBulkCase{"IntegerThenTwoCutWideTextsOneSwapped",
                                {{"A", true}, {"U", false, true, 3}, {"V", true, true, 3}}, TSuggestion::OneSwapped},
                      TBulkCase{"IntegerThenTwoCutWideTextsRightOrder",
                                {{"A", true}, {"U", false, true, 3}, {"V", true, true, 3}}, TSuggestion::Right},
                      // Two cut wide texts of the same few values, the
                      // second descending: the full keys decide both, the
                      // same pair of values each way in either.
                      TBulkCase{"TwoCutWideTextsRightOrder", {{"U", false, true, 3}, {"V", true, true, 3}},
                                TSuggestion::Right},
                      TBulkCase{"TwoCutWideTextsOneSwapped", {{"U", false, true, 3}, {"V", true, true, 3}},
                                TSuggestion::OneSwapped},
                      TBulkCase{"TwoCutWideTextsInRuns", {{"U", true, false, 3}, {"V", false, false, 3}},
                                TSuggestion::None, TLimit::Fewest},
                      TBulkCase{"IntegerInRuns", {{"A"}}, TSuggestion::Right, TLimit::Fewest},
                      TBulkCase{"CutStringInRuns", {{"S", false, false, 4}}, TSuggestion::None, TLimit::Fewest},
                      TBulkCase{"DescendingAndCutInRuns", {{"A", true}, {"S", true, true, 5}}, TSuggestion::Reversed,
                                TLimit::Fewest},
                      TBulkCase{"WholeStringInRuns", {{"S", false, false, 20}, {"A"}}, TSuggestion::Right,
                                TLimit::Fewest},
                      // The suggestion and the entries added differ in
                      // count: the build sorts what was added.
                      TBulkCase{"IntegerLongerOrder", {{"A"}}, TSuggestion::Longer},
                      TBulkCase{"CutStringShorterOrder", {{"S", false, false, 4}}, TSuggestion::Shorter},
                      TBulkCase{"IntegerShorterOrderThenRuns", {{"A"}}, TSuggestion::Shorter, TLimit::Suggested},
                      // Wide entries through several regions of places.
                      TBulkCase{"ManyCutTextsRightOrder", ThreeCutTextsAndInteger, TSuggestion::Right,
                                TLimit::None, ManyRows},
                      TBulkCase{"ManyCutTextsOneSwapped", ThreeCutTextsAndInteger, TSuggestion::OneSwapped,
                                TLimit::None, ManyRows},
                      TBulkCase{"ManyCutTextsShorterOrder", ThreeCutTextsAndInteger, TSuggestion::Shorter,
                                TLimit::None, ManyRows}),
    [](const ::testing::TestParamInfo<TBulkCase>& info) { return std::string(info.param.Name); });

// An index whose tree already holds entries is not built over.
TEST(BulkBuild, RefusesATreeWithEntries) {
  TBulkTable table;
  TZIXBTreeRecordIndex& index = table.Table.AddIndex({{"A"}});
  table.Table.Pages.ApplyChanges(TZIXStorageTableData::InternalSessionID);
  ASSERT_TRUE(TZIXBTreeBulkBuild::CanBuild(index, TRecordIndexTestTable::Session));
  const std::optional<TZIXPageItemID> id = table.Table.Insert(table.Row(5));
  ASSERT_TRUE(id);
  EXPECT_FALSE(TZIXBTreeBulkBuild::CanBuild(index, TRecordIndexTestTable::Session));
  TZIXBTreeBulkBuild build(index, TRecordIndexTestTable::Session);
  build.Add(table.Table.Record(*id).data(), *id);
  EXPECT_THROW(build.Build(), EZIXException);
}

}  // namespace
