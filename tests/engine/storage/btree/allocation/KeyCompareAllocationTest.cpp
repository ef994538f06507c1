// Comparing index keys allocates nothing once warmed up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/values/ZIXConst.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"
#include "tests/engine/storage/btree/allocation/AllocationCounter.h"

namespace {

// Name becomes the test name suffix in the instantiation below.
struct TKeyCase {
  const char* Name;
  int32_t FieldNo;         // 0: 8-bit text, 1: wide text
  int32_t MaxIndexedSize;  // bytes kept; below the field's size cuts it
  bool CaseInsensitive;
};

class KeyCompareAllocationTest : public ::testing::TestWithParam<TKeyCase> {
 protected:
  KeyCompareAllocationTest() {
    table.AddField("S", aftString, 20);
    table.AddField("W", aftWideString, 20);
    table.Layout();
    const TKeyCase& keyCase = GetParam();
    // A one-field key on S or W, chosen by FieldNo, with the case flag and cut size taken from the
    // parameter.
    keyRef.Assign(*MakeIndexDef({{keyCase.FieldNo == 0 ? "S" : "W", false, keyCase.CaseInsensitive,
                                  keyCase.MaxIndexedSize}}),
                  &table);
    keyRef.FReferenceSize = ZIXRecordReferenceSize;
  }

  TBytes Key(const std::u16string& text) {
    TBytes record = table.NewRecord();
    if (GetParam().FieldNo == 0) {
      // The 8-bit field gets the word converted from UTF-16 by WideToAnsi.
      table.SetText(record, 0, WideToAnsi(text));
    } else {
      const TZIXFieldDef& field = *table.FieldDefs().GetDef(1);
      // The wide field is written raw at two bytes per UTF-16 unit and then marked not null; an
      // empty word copies nothing but still counts as set.
      std::memcpy(record.data() + field.FMemoryOffset, text.data(), text.size() * 2);
      SetNullFlag(false, 1, record.data());
    }
    // Only the short key built through keyRef is kept, not the record.
    return table.ShortKey(keyRef, record);
  }

  TBTreeTestTable table;
  TZIXRecordKeyRef keyRef;
};

// Persian words with diacritics, mixed case, the zero-width non-joiner and
// common beginnings, so that cut prefixes tie, begin one another and differ.
const std::vector<std::u16string> Words = {
    u"کتابخانه‌ها",  u"کتابخانه‌های", u"کتابخانه", u"كتاب", u"کِتاب", u"کتابدار",  u"Ab", u"aB",
    u"ab", u"مدرسه‌ای",   u"مدرسه",        u"مَدرسه",   u"",     u"ی",     u"ي‌ي‌ي‌ي‌ي‌ي‌ي", u"abcdefghijk"};

// Sixteen words give 256 comparisons a run.
TEST_P(KeyCompareAllocationTest, ComparingKeysAllocatesNothing) {
  std::vector<TBytes> keys;
  for (const std::u16string& word : Words) keys.push_back(Key(word));
  // The sum of all results stands for the run, so that the two runs can be compared.
  auto compareAll = [&] {
    int32_t sum = 0;
    for (const TBytes& key1 : keys)
      for (const TBytes& key2 : keys)
        sum += keyRef.CompareShortKeys(key1.data(), key2.data(), false, 0, nullptr, nullptr);
    return sum;
  };
  // The first run warms up, and only the second is counted.
  TWarmRun run = RunWarm(compareAll);
  EXPECT_EQ(run.Allocations, 0);
  EXPECT_TRUE(run.SameResult);
}

// Four allocations are expected: malloc, realloc, calloc and new. The frees and the delete add
// nothing.
TEST(AllocationCounter, SeesEveryKindOfAllocation) {
  int64_t before = AllocationsSoFar();
  // Through volatile pointers, so that the compiler keeps every call.
  void* volatile block = std::malloc(8);
  block = std::realloc(block, 64);
  std::free(block);
  void* volatile zeroed = std::calloc(2, 8);
  std::free(zeroed);
  int* volatile number = new int(1);
  delete number;
  EXPECT_EQ(AllocationsSoFar() - before, 4);
}

// Wide keys cut at 20 and uncut at 100, a cut wide key without case, and 8-bit keys cut at 10 and
// uncut at 100.
INSTANTIATE_TEST_SUITE_P(Keys, KeyCompareAllocationTest,
                         ::testing::Values(TKeyCase{"CutWide", 1, 20, false}, TKeyCase{"UncutWide", 1, 100, false},
                                           TKeyCase{"CutWideWithoutCase", 1, 20, true},
                                           TKeyCase{"CutAnsi", 0, 10, false}, TKeyCase{"UncutAnsi", 0, 100, true}),
                         [](const ::testing::TestParamInfo<TKeyCase>& info) { return std::string(info.param.Name); });

}  // namespace
