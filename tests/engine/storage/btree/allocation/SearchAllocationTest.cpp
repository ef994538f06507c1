// Searching a record index allocates nothing once warmed up: the descent,
// the step along the leaves, ties on a cut column settled by the records'
// full keys, and the search by key and record ID.
#include <gtest/gtest.h>

#include <random>

#include "engine/values/ZIXConst.h"
#include "tests/engine/storage/btree/RecordIndexTestSupport.h"
#include "tests/engine/storage/btree/allocation/AllocationCounter.h"

namespace {

constexpr int32_t Session = TRecordIndexTestTable::Session;
constexpr int32_t KeyCount = 10000;

// Words that share long beginnings, with diacritics, both yehs and kafs and
// the zero-width non-joiner, so that cut keys tie often and ties are
// settled by full keys; some words repeat.
std::vector<std::u16string> TyingWords(uint32_t seed) {
  const std::vector<std::u16string> stems = {u"کتابخانه‌های", u"كتابخانه‌هاي", u"کِتابخانه‌ها", u"مدرسه‌ای‌که",
                                             u"مَدرسه‌ایکه", u"پژوهشگاه‌ها"};
  const std::u16string letters = u"ابپتثجچحخدذرزژسشصضطظعغفقکگلمنوهیيك";
  std::mt19937 random(seed);
  std::vector<std::u16string> words(KeyCount);
  for (std::u16string& word : words) {
    word = random() % 4 == 0 ? std::u16string() : stems[random() % stems.size()];
    size_t tail = 1 + random() % 8;
    while (word.size() < 20 && tail-- > 0) word += letters[random() % letters.size()];
  }
  for (size_t n = 0; n < words.size(); n += 7) words[n] = words[(n * 13) % words.size()];
  return words;
}

class SearchAllocationTest : public ::testing::TestWithParam<int32_t> {
 protected:
  SearchAllocationTest() : table(4056) {
    table.AddField("W", aftWideString, 20);
    table.Layout();
    index = &table.AddIndex({{"W", false, false, GetParam()}});
    for (const std::u16string& word : TyingWords(5)) {
      TBytes record = table.NewRecord();
      const TZIXFieldDef& field = *table.FieldDefs().GetDef(0);
      std::memcpy(record.data() + field.FMemoryOffset, word.data(), word.size() * 2);
      SetNullFlag(false, 0, record.data());
      records.push_back(record);
      ids.push_back(*table.Insert(record));
      keys.push_back(table.ShortKey(*index->KeyRef(), record));
    }
    searchKey.resize(keys.front().size());
  }

  // Every record with the record's key, found in one descent and read in
  // place along the leaves; the sum of their page numbers plus one each.
  int64_t EqualSearch(const TBytes& record) {
    // Made from the record: a cut tie reads the search record's full key.
    TBytes& key = searchKey;
    index->KeyRef()->MakeShortKeyFromRecordBuffer(record.data(), key.data());
    TZIXKeyPath position;
    std::unique_ptr<TZIXBTreePage> root = index->GetIndexPage(Session, index->RootPageNo());
    bool found = root->FindByCondition(Session, true, key.data(), scEqual, position);
    TZIXBTreePage::PutIndexPage(root);
    int64_t sum = 0;
    for (; found; found = index->GetNextPosition(Session, position)) {
      const TZIXKeyPathItem& leafItem = position.Items[size_t(position.Count - 1)];
      std::unique_ptr<TZIXBTreePage> leaf = index->GetIndexPage(Session, leafItem.PageNo);
      const uint8_t* reference = leaf->GetPReference(leafItem.EntryNo);
      bool same = index->KeyRef()->CompareShortKeys(key.data(), leaf->GetPKey(leafItem.EntryNo), true, Session,
                                                    nullptr, reference) == 0;
      TZIXBTreePage::PutIndexPage(leaf);
      if (!same) break;
      sum += LoadValue<TZIXPageItemID>(reference).PageNo + 1;
    }
    return sum;
  }

  // Both searches for every key; the number of records found.
  int64_t SearchAll() {
    int64_t found = 0;
    TZIXKeyPath position;
    for (size_t n = 0; n < records.size(); ++n) {
      found += EqualSearch(records[n]) != 0;
      found += index->GetIndexPosition(Session, ids[n], records[n].data(), position);
    }
    return found;
  }

  TRecordIndexTestTable table;
  TZIXBTreeRecordIndex* index = nullptr;
  std::vector<TBytes> records, keys;
  TBytes searchKey;
  std::vector<TZIXPageItemID> ids;
};

TEST_P(SearchAllocationTest, SearchingAllocatesNothing) {
  int32_t readsBefore = table.Records().ReadCount;
  int64_t found = 0;
  TWarmRun run = RunWarm([&] { return found = SearchAll(); });
  EXPECT_EQ(run.Allocations, 0);
  EXPECT_TRUE(run.SameResult);
  EXPECT_EQ(found, 2 * int64_t(records.size()));
  // A cut key ties: the records' full keys were read, without the heap.
  if (index->KeyRef()->HasComparedCutParts()) {
    EXPECT_GT(table.Records().ReadCount, readsBefore);
  }
  EXPECT_EQ(table.Pages.TakenPageCount(), 0);
}

// Neighbouring keys in insertion order, with the records' references, so
// that cut ties read both records.
TEST_P(SearchAllocationTest, ComparingKeysWithTheirRecordsAllocatesNothing) {
  std::vector<TBytes> references;
  for (const TZIXPageItemID& id : ids) references.push_back(RecordIDBytes(id));
  auto compareNeighbours = [&] {
    int64_t sum = 0;
    for (size_t n = 1; n < keys.size(); ++n)
      sum += index->KeyRef()->CompareShortKeys(keys[n - 1].data(), keys[n].data(), true, Session,
                                               references[n - 1].data(), references[n].data()) *
             int64_t(n);
    return sum;
  };
  TWarmRun run = RunWarm(compareNeighbours);
  EXPECT_EQ(run.Allocations, 0);
  EXPECT_TRUE(run.SameResult);
}

INSTANTIATE_TEST_SUITE_P(Keys, SearchAllocationTest, ::testing::Values(20, 100),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return std::string(info.param < 40 ? "Cut" : "Uncut");
                         });

}  // namespace
