// Index keys: parts from an index definition, short and full keys made
// from records, their order (NULL first, descending, case-insensitive,
// prefix), ties on cut columns settled by the records, page-number keys
// and references.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/values/ZIXConst.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"

namespace {

// Each test builds keyRef again through Assign over one table whose fields are numbered in the
// order they are added: A is 0, S is 1, W is 2 and B is 3. That is why the tests call
// SetInt(record, 0), SetText(record, 1) and GetDef(2).
class BTreeKeyTest : public ::testing::Test {
 protected:
  BTreeKeyTest() {
    table.AddField("A", aftInteger);
    table.AddField("S", aftString, 12);
    table.AddField("W", aftWideString, 10);
    table.AddField("B", aftBlob);
    table.Layout();
  }

  // FReferenceSize is set after every Assign, so that the references the cut-tie tests pass
  // (record IDs from RecordIDBytes) are read at their full size.
  void Assign(const std::vector<TIndexColumnSpec>& columns) {
    keyRef.Assign(*MakeIndexDef(columns), &table);
    keyRef.FReferenceSize = ZIXRecordReferenceSize;
  }
  // A nullopt leaves that field as NewRecord made it, which the key code treats as NULL.
  // ANullColumnWritesOnlyItsMarker sees BTreeKeyIsNull for such a column.
  TBytes Record(std::optional<int32_t> a, std::optional<std::string> s) {
    TBytes record = table.NewRecord();
    if (a) table.SetInt(record, 0, *a);
    if (s) table.SetText(record, 1, *s);
    return record;
  }
  // Short keys only, with no full keys and no references. A tie on a cut column therefore stays 0
  // here, and the later columns decide.
  int32_t Compare(const TBytes& record1, const TBytes& record2) {
    TBytes key1 = table.ShortKey(keyRef, record1), key2 = table.ShortKey(keyRef, record2);
    return keyRef.CompareShortKeys(key1.data(), key2.data(), false, 0, nullptr, nullptr);
  }

  TBTreeTestTable table;
  TZIXRecordKeyRef keyRef;
};

TEST_F(BTreeKeyTest, AssignLaysThePartsOutFromTheIndexDefinition) {
  Assign({{"A", true}, {"S", false, true, 8}});
  ASSERT_EQ(keyRef.GetPartCount(), 2);
  const TZIXKeyPart &a = keyRef.Parts[0], &s = keyRef.Parts[1];
  const TZIXFieldDefs& fieldDefs = table.FieldDefs();
  // The integer part is one marker byte and four value bytes, 5 in both buffers, starting at 0.
  EXPECT_EQ(a.OffsetInShortKeyBuffer, 0);
  EXPECT_EQ(a.OffsetInFullKeyBuffer, 0);
  EXPECT_EQ(a.OffsetInRecordBuffer, fieldDefs.GetDef(0)->FMemoryOffset);
  EXPECT_EQ(a.FieldNo, 0);
  EXPECT_EQ(a.ShortSize, 5);
  EXPECT_EQ(a.FullSize, 5);
  EXPECT_EQ(a.AddedSize, 0);
  EXPECT_EQ(a.DataType, bftSignedInt32);
  EXPECT_TRUE(a.Descending);
  EXPECT_FALSE(a.CaseInsensitive);
  // The string keeps 8 of its 13 bytes, then two bytes that stay zero.
  EXPECT_EQ(s.OffsetInShortKeyBuffer, 5);
  EXPECT_EQ(s.OffsetInFullKeyBuffer, 5);
  EXPECT_EQ(s.OffsetInRecordBuffer, fieldDefs.GetDef(1)->FMemoryOffset);
  EXPECT_EQ(s.FieldNo, 1);
  EXPECT_EQ(s.ShortSize, 8 + 3);
  EXPECT_EQ(s.FullSize, 13 + 1);
  EXPECT_EQ(s.AddedSize, 2);
  EXPECT_TRUE(s.CaseInsensitive);
  // Sizes add up part by part: 5 + 11 = 16 for the short key and 5 + 14 = 19 for the full key.
  EXPECT_EQ(keyRef.FShortKeySize, 16);
  EXPECT_EQ(keyRef.FFullKeySize, 19);
  EXPECT_EQ(keyRef.FCompareFieldCount, 2);
  // -1 for every part means no partial compare is set: each value is compared whole.
  EXPECT_EQ(keyRef.FCompareLengths, (std::vector<int32_t>{-1, -1}));
  EXPECT_FALSE(keyRef.FKeyIsReference);
  // True because S is cut, keeping 11 short bytes of its 14, and S lies within the compared
  // columns.
  EXPECT_TRUE(keyRef.HasComparedCutParts());
}

TEST_F(BTreeKeyTest, AssignRefusesWhatCannotBeIndexed) {
  // Each cause has its own code: 20043 for a field name the table lacks and 20295 for a BLOB
  // column.
  EXPECT_EQ(NativeErrorOf([&] { Assign({{"NONE"}}); }), 20043);
  EXPECT_EQ(NativeErrorOf([&] { Assign({{"B"}}); }), 20295);
  TBTreeTestTable withoutDefs;
  // The field defs are removed first (20045) and then the whole field manager (20044), so each
  // missing layer is seen on its own.
  withoutDefs.FFieldManager->FFieldDefs.reset();
  EXPECT_EQ(NativeErrorOf([&] { keyRef.Assign(*MakeIndexDef({{"A"}}), &withoutDefs); }), 20045);
  withoutDefs.FFieldManager.reset();
  EXPECT_EQ(NativeErrorOf([&] { keyRef.Assign(*MakeIndexDef({{"A"}}), &withoutDefs); }), 20044);
}

TEST_F(BTreeKeyTest, ShortKeysCutLongStringsAndFullKeysKeepThem) {
  Assign({{"A"}, {"S", false, false, 8}});
  TBytes record = Record(7, "abcdefghijkl");
  TBytes shortKey = table.ShortKey(keyRef, record);
  // The key holds the marker and 7 as four little-endian bytes, then S's marker, its first 8
  // characters and the two added zero bytes: 16 bytes, FShortKeySize.
  TBytes expected{BTreeKeyIsNotNull, 7, 0, 0, 0, BTreeKeyIsNotNull, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0, 0};
  EXPECT_EQ(shortKey, expected);
  EXPECT_EQ(keyRef.LRecordBuffer, record.data());
  TBytes fullKey(size_t(keyRef.FFullKeySize), 0);
  keyRef.MakeFullKeyFromRecordBuffer(record.data(), fullKey.data());
  // The full key keeps all 12 characters, at bytes 6 to 17: after the 5-byte integer part and S's
  // marker. Byte 18, the last of 19, stays 0.
  EXPECT_EQ(std::string(fullKey.begin() + 6, fullKey.begin() + 18), "abcdefghijkl");
  EXPECT_EQ(fullKey[18], 0);
}

TEST_F(BTreeKeyTest, ANullColumnWritesOnlyItsMarker) {
  Assign({{"A"}, {"S", false, false, 8}});
  // The key is filled with 0xAA so that bytes the NULL column leaves alone show up.
  TBytes key(size_t(keyRef.FShortKeySize), 0xAA);
  TBytes record = Record(std::nullopt, "x");
  keyRef.MakeShortKeyFromRecordBuffer(record.data(), key.data());
  EXPECT_EQ(key[0], BTreeKeyIsNull);
  // A NULL value writes its marker only; bytes 1 to 4 keep 0xAA, and the next part still starts at
  // its fixed offset 5.
  EXPECT_EQ(key[1], 0xAA);
  EXPECT_EQ(key[5], BTreeKeyIsNotNull);
  EXPECT_EQ(key[6], 'x');
}

// Two records, (A1, S1) and (A2, S2), and the sign expected when the first is compared with the
// second.
struct TOrderCase {
  std::optional<int32_t> A1;
  std::optional<std::string> S1;
  std::optional<int32_t> A2;
  std::optional<std::string> S2;
  int32_t Expected;
};

TEST_F(BTreeKeyTest, NullsComeFirstAscendingAndLastDescending) {
  Assign({{"A"}, {"S"}});
  // Ascending, a NULL A sorts before -100. With A NULL on both sides S decides, and two all-NULL
  // records tie. A NULL S after equal A values gives 1 to the non-NULL side.
  for (const TOrderCase& c : std::vector<TOrderCase>{{std::nullopt, "a", -100, "a", -1},
                                                     {std::nullopt, "a", std::nullopt, "b", -1},
                                                     {std::nullopt, "b", std::nullopt, "a", 1},
                                                     {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0},
                                                     {3, "a", 3, std::nullopt, 1}})
    EXPECT_EQ(Compare(Record(c.A1, c.S1), Record(c.A2, c.S2)), c.Expected);
  // Descending reverses each column: a NULL A now comes after -100, 5 comes before -100, and a
  // NULL S comes after "a".
  Assign({{"A", true}, {"S", true}});
  EXPECT_EQ(Compare(Record(std::nullopt, "a"), Record(-100, "a")), 1);
  EXPECT_EQ(Compare(Record(5, "a"), Record(-100, "a")), -1);
  EXPECT_EQ(Compare(Record(5, std::nullopt), Record(5, "a")), 1);
  EXPECT_EQ(Compare(Record(5, "b"), Record(5, "a")), -1);
}

TEST_F(BTreeKeyTest, CaseInsensitiveColumnsIgnoreCase) {
  // S is compared first and case-insensitively, so "ABC" and "abc" tie and A then decides: 1
  // against 2 gives -1.
  Assign({{"S", false, true}, {"A"}});
  EXPECT_EQ(Compare(Record(1, "ABC"), Record(1, "abc")), 0);
  EXPECT_EQ(Compare(Record(1, "ABC"), Record(2, "abc")), -1);
  EXPECT_EQ(Compare(Record(1, "abd"), Record(1, "ABC")), 1);
  // Without the flag the same pair no longer ties.
  Assign({{"S"}});
  EXPECT_NE(Compare(Record(1, "ABC"), Record(1, "abc")), 0);
}

TEST_F(BTreeKeyTest, ATieOnACutColumnIsSettledByTheRecords) {
  // The strings share their first 8 characters, "abcdefgh", which is all the short key keeps. A
  // goes the other way (9 against 1), so each result shows whether A or the records decided.
  Assign({{"S", false, false, 8}, {"A"}});
  TBytes record1 = Record(9, "abcdefghXYZ1"), record2 = Record(1, "abcdefghXYZ2");
  TZIXPageItemID id1 = table.Store(record1, {1, 1}), id2 = table.Store(record2, {1, 2});
  TBytes key1 = table.ShortKey(keyRef, record1), key2 = table.ShortKey(keyRef, record2);
  TBytes reference1 = RecordIDBytes(id1), reference2 = RecordIDBytes(id2);
  // ReadCount counts record reads, which show when full values were fetched.
  int32_t reads = table.Records().ReadCount;
  // Without full keys the tie is final, and the later column is not looked at.
  EXPECT_EQ(keyRef.CompareShortKeys(key1.data(), key2.data(), false, 0, reference1.data(), reference2.data()), 0);
  EXPECT_EQ(table.Records().ReadCount, reads);
  // Without a reference of key 2 the tie stands and the next column decides.
  EXPECT_EQ(keyRef.CompareShortKeys(key1.data(), key2.data(), true, 0, reference1.data(), nullptr), 1);
  // With both references the records' full values decide.
  EXPECT_EQ(keyRef.CompareShortKeys(key1.data(), key2.data(), true, 0, reference1.data(), reference2.data()), -1);
  // One read for each reference: "…XYZ1" sorts before "…XYZ2", so -1, even though A alone would
  // give 1.
  EXPECT_EQ(table.Records().ReadCount, reads + 2);
  // Without reference 1 the record of the last key made stands in.
  table.ShortKey(keyRef, record2);
  table.ShortKey(keyRef, record1);
  EXPECT_EQ(keyRef.CompareShortKeys(key1.data(), key2.data(), true, 0, nullptr, reference2.data()), -1);
  EXPECT_EQ(table.Records().ReadCount, reads + 3);
}

TEST_F(BTreeKeyTest, ATieOfValuesShorterThanTheCutIsFinalWithoutReadingRecords) {
  // "abc" is shorter than the 8 kept bytes, so the short keys hold the whole value. The tie needs
  // no records, and A decides: 1 against 2 gives -1.
  Assign({{"S", false, false, 8}, {"A"}});
  TBytes record1 = Record(1, "abc"), record2 = Record(2, "abc");
  table.Store(record1, {1, 1});
  table.Store(record2, {1, 2});
  TBytes key1 = table.ShortKey(keyRef, record1), key2 = table.ShortKey(keyRef, record2);
  TBytes reference1 = RecordIDBytes({1, 1}), reference2 = RecordIDBytes({1, 2});
  int32_t reads = table.Records().ReadCount;
  EXPECT_EQ(keyRef.CompareShortKeys(key1.data(), key2.data(), true, 0, reference1.data(), reference2.data()), -1);
  EXPECT_EQ(table.Records().ReadCount, reads);
}

// Persian text, which no rank table covers: a kept prefix the same as
// the other key's ties and leaves the decision to the records, one that
// differs (in a letter, or only in a diacritic, which primary strength
// does not see) is ordered by the collation, the tie included.
TEST_F(BTreeKeyTest, APersianCutPrefixTiesOnlyWhereTheCollationDoes) {
  Assign({{"W", false, true, 8}});  // the first three characters kept
  struct TCase {
    std::u16string Text1, Text2;
    int32_t ShortOrder;  // without full keys
    int32_t FullOrder;   // the records' values decide
  };
  // ShortOrder 0 marks a kept prefix that ties. Where the full values differ, FullOrder is the
  // order the stored records give.
  const std::vector<TCase> cases = {
      {u"احمدی ۱۲", u"احمدی ۳۴", 0, -1},
      {u"احمدی ۳۴", u"احمدی ۱۲", 0, 1},
      {u"احمد", u"احمدی", 0, -1},
      {u"احمدی", u"احمدی", 0, 0},
      {u"کریمی", u"احمدی", 1, 1},
      {u"احم", u"اخم", -1, -1},
      {u"اَحمدی ۱", u"احمدی ۲", 0, -1},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(WideToUtf8(item.Text1) + " / " + WideToUtf8(item.Text2));
    TBytes record1 = table.NewRecord(), record2 = table.NewRecord();
    const int32_t offset = table.FieldDefs().GetDef(2)->FMemoryOffset;
    // The UTF-16 text is copied raw, at two bytes a character, into W's place in the record; the
    // copy leaves the NULL flag alone, so the next lines clear it.
    std::memcpy(record1.data() + offset, item.Text1.data(), item.Text1.size() * 2);
    std::memcpy(record2.data() + offset, item.Text2.data(), item.Text2.size() * 2);
    SetNullFlag(false, 2, record1.data());
    SetNullFlag(false, 2, record2.data());
    table.Store(record1, {1, 1});
    table.Store(record2, {1, 2});
    TBytes key1 = table.ShortKey(keyRef, record1), key2 = table.ShortKey(keyRef, record2);
    TBytes reference1 = RecordIDBytes({1, 1}), reference2 = RecordIDBytes({1, 2});
    EXPECT_EQ(keyRef.CompareShortKeys(key1.data(), key2.data(), false, 0, nullptr, nullptr), item.ShortOrder);
    const int32_t full = keyRef.CompareShortKeys(key1.data(), key2.data(), true, 0, reference1.data(), reference2.data());
    EXPECT_EQ(full, item.FullOrder);
    // The sign of the full compare must match the platform's case-insensitive text comparison of
    // the whole strings.
    EXPECT_EQ(full < 0 ? -1 : (full > 0 ? 1 : 0),
              CompareText(item.Text1, item.Text2, true) < 0 ? -1 : (CompareText(item.Text1, item.Text2, true) > 0 ? 1 : 0));
  }
}

TEST_F(BTreeKeyTest, AFullKeyThatCannotBeReadRaises) {
  Assign({{"S", false, false, 8}});
  TBytes record = Record(1, "abcdefghijk");
  TBytes key = table.ShortKey(keyRef, record);
  // No record is stored at {5, 5}, so any read of a full key through it fails with 20170.
  TBytes missing = RecordIDBytes({5, 5});
  // The key is compared with itself: an 11-character value cut at 8 ties, so the compare must read
  // the records.
  EXPECT_EQ(NativeErrorOf([&] { keyRef.CompareShortKeys(key.data(), key.data(), true, 0, missing.data(), missing.data()); }),
            20170);
  TBytes fullKey(size_t(keyRef.FFullKeySize));
  EXPECT_EQ(NativeErrorOf([&] { keyRef.RetrieveFullKeyByRecordID({5, 5}, fullKey.data(), 0); }), 20170);
}

// The probe of a cut tie must not write into key 1, which may lie in a
// page of the cache: here it lies in memory that cannot be written.
TEST_F(BTreeKeyTest, TheCutTieProbeNeverWritesIntoKeyOne) {
  Assign({{"S", false, false, 8}});
  TBytes record1 = Record(1, "abcdefghXYZ1"), record2 = Record(1, "abcdefghXYZ2");
  table.Store(record1, {1, 1});
  table.Store(record2, {1, 2});
  TBytes key2 = table.ShortKey(keyRef, record2);
  TBytes key1 = table.ShortKey(keyRef, record1);
  size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
  // The page is writable only long enough to copy key1 in. After mprotect, any write into key1
  // during a compare faults and stops the test.
  void* readOnly = mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(readOnly, MAP_FAILED);
  std::memcpy(readOnly, key1.data(), key1.size());
  ASSERT_EQ(mprotect(readOnly, pageSize, PROT_READ), 0);
  const auto* storedKey1 = static_cast<const uint8_t*>(readOnly);
  TBytes reference1 = RecordIDBytes({1, 1}), reference2 = RecordIDBytes({1, 2}), missing = RecordIDBytes({7, 7});
  EXPECT_EQ(keyRef.CompareShortKeys(storedKey1, key2.data(), true, 0, reference1.data(), reference2.data()), -1);
  // The failing read, with reference 1 unstored, must not write into key1 either.
  EXPECT_EQ(NativeErrorOf([&] { keyRef.CompareShortKeys(storedKey1, key2.data(), true, 0, missing.data(), reference2.data()); }),
            20170);
  // Key 1 ends byte for byte as it was copied in.
  EXPECT_EQ(TBytes(storedKey1, storedKey1 + key1.size()), key1);
  munmap(readOnly, pageSize);
}

TEST_F(BTreeKeyTest, APartialCompareLooksAtTheSearchValuesLengthOnly) {
  Assign({{"A"}, {"S"}, {"W"}});
  TBytes search = Record(1, "ab");
  std::u16string wide = u"xyz";
  std::memcpy(search.data() + table.FieldDefs().GetDef(2)->FMemoryOffset, wide.data(), wide.size() * 2);
  SetNullFlag(false, 2, search.data());
  // Compare lengths come from the search record: -1 for the integer, which is compared whole, 2
  // for "ab" and 3 for the three characters "xyz".
  keyRef.SetPartialCompare(search.data(), true);
  EXPECT_EQ(keyRef.FCompareLengths, (std::vector<int32_t>{-1, 2, 3}));
  TBytes indexed = Record(1, "abzzz");
  std::u16string indexedWide = u"xyzw";
  std::memcpy(indexed.data() + table.FieldDefs().GetDef(2)->FMemoryOffset, indexedWide.data(), indexedWide.size() * 2);
  SetNullFlag(false, 2, indexed.data());
  // Only "ab" and "xyz" are compared, so "abzzz" and "xyzw" match the search. "aa" sorts before
  // "ab" and gives -1.
  EXPECT_EQ(Compare(indexed, search), 0);
  EXPECT_EQ(Compare(Record(1, "aa"), search), -1);
  // A NULL search value sets its part back to a whole compare. Passing false resets every part.
  table.SetNull(search, 1);
  keyRef.SetPartialCompare(search.data(), true);
  EXPECT_EQ(keyRef.FCompareLengths[1], -1);
  keyRef.SetPartialCompare(search.data(), false);
  EXPECT_EQ(keyRef.FCompareLengths, (std::vector<int32_t>{-1, -1, -1}));
}

TEST_F(BTreeKeyTest, TheCompareFieldCountLimitsTheComparedColumns) {
  Assign({{"A"}, {"S"}});
  // With one compared column only A counts: "a" and "b" tie in short keys and in full keys alike,
  // until the count is raised back to 2.
  keyRef.FCompareFieldCount = 1;
  EXPECT_EQ(Compare(Record(1, "a"), Record(1, "b")), 0);
  TBytes full1(size_t(keyRef.FFullKeySize)), full2(size_t(keyRef.FFullKeySize));
  keyRef.MakeFullKeyFromRecordBuffer(Record(1, "a").data(), full1.data());
  keyRef.MakeFullKeyFromRecordBuffer(Record(1, "b").data(), full2.data());
  EXPECT_EQ(keyRef.CompareFullKeys(full1.data(), full2.data()), 0);
  keyRef.FCompareFieldCount = 2;
  EXPECT_EQ(keyRef.CompareFullKeys(full1.data(), full2.data()), -1);
}

// A search compares keys that one integer column orders without the
// general comparison: for every pair of keys, NULLs and the ends of the
// range included, in either direction and over the leading column of two,
// the integer order gives the general comparison's answer. Keys a text or
// a cut column decides have no integer order.
TEST(BTreeIntegerKeyOrderTest, OrdersEveryPairAsTheGeneralComparison) {
  TBTreeTestTable table;
  table.AddField("A", aftInteger);
  table.AddField("L", aftLargeint);
  table.AddField("D", aftDate);
  table.AddField("S", aftString, 12);
  table.Layout();
  // The value lists include NULL and both ends of each range. Largeint gets 64-bit values,
  // including INT64_MIN and 1 << 40.
  const std::vector<std::optional<int64_t>> values = {std::nullopt, INT32_MIN, -7, 0, 1, 5, INT32_MAX};
  const std::vector<std::optional<int64_t>> wideValues = {std::nullopt, INT64_MIN, -1, 0, 3, int64_t(1) << 40,
                                                          INT64_MAX};
  struct TCase {
    std::vector<TIndexColumnSpec> Columns;
    int32_t FieldNo;
    int32_t CompareFieldCount;  // 0: every column
  };
  // The last case keys on A and S but compares only A, so S must not reach the integer order.
  const TCase cases[] = {{{{"A"}}, 0, 0},       {{{"A", true}}, 0, 0}, {{{"L"}}, 1, 0},
                         {{{"L", true}}, 1, 0}, {{{"D"}}, 2, 0},       {{{"A"}, {"S"}}, 0, 1}};
  for (const TCase& spec : cases) {
    SCOPED_TRACE(spec.Columns[0].FieldName + (spec.Columns[0].Descending ? " descending" : ""));
    TZIXRecordKeyRef keyRef;
    keyRef.Assign(*MakeIndexDef(spec.Columns), &table);
    if (spec.CompareFieldCount > 0) keyRef.FCompareFieldCount = spec.CompareFieldCount;
    TZIXIntegerKeyOrder order;
    ASSERT_TRUE(keyRef.IntegerOrder(order));
    std::vector<TBytes> keys;
    for (const std::optional<int64_t>& value : spec.FieldNo == 1 ? wideValues : values) {
      TBytes record = table.NewRecord();
      // SetInt writes 32 bits, so the largeint value is stored raw at its field offset and its
      // NULL flag is cleared by hand.
      if (value && spec.FieldNo == 1) {
        StoreValue(record.data() + table.FieldDefs().GetDef(1)->FMemoryOffset, *value);
        SetNullFlag(false, 1, record.data());
      } else if (value) {
        table.SetInt(record, spec.FieldNo, int32_t(*value));
      }
      // S alternates "b" and "a" while A rises, against A's order. A comparison that looked at S
      // in the one-column case would therefore disagree.
      table.SetText(record, 3, keys.size() % 2 == 0 ? "b" : "a");
      keys.push_back(table.ShortKey(keyRef, record));
    }
    // Every ordered pair is checked, each key against itself included, in both directions.
    for (const TBytes& key1 : keys)
      for (const TBytes& key2 : keys)
        EXPECT_EQ(order.Compare(key1.data(), key2.data()),
                  keyRef.CompareShortKeys(key1.data(), key2.data(), true, 0, nullptr, nullptr));
  }
  // S alone, A then S with both compared, and S cut at 4: text decides each of these, so no
  // integer order is offered.
  for (const std::vector<TIndexColumnSpec>& columns :
       std::vector<std::vector<TIndexColumnSpec>>{{{"S"}}, {{"A"}, {"S"}}, {{"S", false, false, 4}}}) {
    TZIXRecordKeyRef keyRef;
    keyRef.Assign(*MakeIndexDef(columns), &table);
    TZIXIntegerKeyOrder order;
    EXPECT_FALSE(keyRef.IntegerOrder(order)) << columns.size();
  }
  TZIXPageKeyRef pageKeyRef;
  TZIXIntegerKeyOrder pageOrder;
  ASSERT_TRUE(pageKeyRef.IntegerOrder(pageOrder));
  // -1 is the largest value if read unsigned, so these pairs show the page order is signed.
  for (int32_t page1 : {-1, 0, 0x10000})
    for (int32_t page2 : {-1, 0, 0x10000}) {
      TBytes key1 = PageKeyBytes(page1), key2 = PageKeyBytes(page2);
      EXPECT_EQ(pageOrder.Compare(key1.data(), key2.data()),
                pageKeyRef.CompareShortKeys(key1.data(), key2.data(), true, 0, nullptr, nullptr));
    }
}

TEST(BTreePageKeyTest, PageNumbersCompareSigned) {
  TZIXPageKeyRef keyRef;
  // A page key is the bare 4-byte number with no NULL marker; its reference is 2 bytes.
  EXPECT_EQ(keyRef.FShortKeySize, 4);
  EXPECT_EQ(keyRef.FFullKeySize, 4);
  EXPECT_EQ(keyRef.FReferenceSize, 2);
  ASSERT_EQ(keyRef.GetPartCount(), 1);
  EXPECT_EQ(keyRef.Parts[0].DataType, bftSignedInt32);
  EXPECT_FALSE(keyRef.HasComparedCutParts());
  TBytes minusOne = PageKeyBytes(-1), zero = PageKeyBytes(0), big = PageKeyBytes(0x10000);
  EXPECT_EQ(keyRef.CompareShortKeys(minusOne.data(), zero.data(), true, 0, nullptr, nullptr), -1);
  EXPECT_EQ(keyRef.CompareShortKeys(big.data(), zero.data(), true, 0, nullptr, nullptr), 1);
  EXPECT_EQ(keyRef.CompareFullKeys(zero.data(), zero.data()), 0);
  EXPECT_EQ(keyRef.CompareFullKeys(minusOne.data(), big.data()), -1);
}

TEST(BTreeReferenceTest, RecordIDsOrderByPageThenItemOtherSizesByBytes) {
  struct TCase {
    TZIXPageItemID A, B;
    int32_t Expected;
  };
  // A six-byte record ID orders by page and then by item. Page -1 sorts before page 0, and item
  // 65535 still sorts below the next page.
  for (const TCase& c : std::vector<TCase>{{{1, 1}, {1, 65535}, -1},
                                           {{-1, 9}, {0, 0}, -1},
                                           {{2, 0}, {1, 65535}, 1},
                                           {{4, 4}, {4, 4}, 0}})
    EXPECT_EQ(TZIXBTreeKeyRef::CompareReferences(RecordIDBytes(c.A).data(), RecordIDBytes(c.B).data(), 6), c.Expected);
  // Two-byte references are compared as bytes, not as numbers: 1 sorts after 256 because its first
  // byte is the larger one.
  TBytes one = PageValueBytes(1), twoFiftySix = PageValueBytes(256);
  EXPECT_EQ(TZIXBTreeKeyRef::CompareReferences(one.data(), twoFiftySix.data(), 2), 1);
  EXPECT_EQ(TZIXBTreeKeyRef::CompareReferences(one.data(), one.data(), 2), 0);
}

}  // namespace
