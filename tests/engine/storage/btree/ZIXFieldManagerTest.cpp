// The field manager: records between memory and disk layout, field values
// at the record-buffer boundary, auto-increment values and defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "engine/expr/ZIXExpressions.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TestCursor.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"

namespace {

// Returns the table's own field manager by reference, so a test that changes the table's
// definitions later works on the same manager it converted records with.
TZIXBaseFieldManager& Fields(TBTreeTestTable& table) { return *table.FFieldManager; }

// One field of every declared type, strings of a few characters.
void AddEveryType(TBTreeTestTable& table) {
  // Walks every enum value from aftChar through aftGuid by integer, so each type declared in
  // between gets one field, named F followed by its number.
  for (int type = aftChar; type <= aftGuid; ++type) {
    auto advanced = TZIXAdvancedFieldType(type);
    // Only the character, string and byte types are given a size of 5; every other type is added
    // with size 0.
    bool sized = advanced == aftChar || advanced == aftString || advanced == aftWideChar ||
                 advanced == aftWideString || advanced == aftBytes || advanced == aftVarBytes;
    table.AddField("F" + std::to_string(type), advanced, sized ? 5 : 0);
  }
  // Layout runs once, after all fields are added, so offsets and buffer sizes are in place before
  // any test reads them.
  table.Layout();
}

// Each byte is the low 8 bits of one draw, so a fixed seed gives the same buffer on every run.
TBytes RandomBytes(size_t size, std::mt19937& random) {
  TBytes bytes(size);
  for (uint8_t& byte : bytes) byte = uint8_t(random());
  return bytes;
}

}  // namespace

TEST(ZIXFieldManager, RecordsRoundTripBetweenMemoryAndDiskForEveryTypeAndNullPattern) {
  TBTreeTestTable table;
  AddEveryType(table);
  TZIXBaseFieldManager& fields = Fields(table);
  const TZIXFieldDefs& defs = *fields.FFieldDefs;
  int32_t count = defs.GetCount();
  // The fixed seed makes the random buffers and the last null pattern repeat from run to run.
  std::mt19937 random(7);
  // The patterns are: no field null, every field null, even fields null, fields 1, 4, 7 and so on
  // null, and a random choice. The random pattern draws from the same generator as the buffers, so
  // its flags depend on the draws made before it.
  std::vector<std::function<bool(int32_t)>> nullPatterns = {
      [](int32_t) { return false; }, [](int32_t) { return true; }, [](int32_t n) { return n % 2 == 0; },
      [](int32_t n) { return n % 3 == 1; }, [&random](int32_t) { return random() % 2 == 0; }};
  for (size_t patternNo = 0; patternNo < nullPatterns.size(); ++patternNo) {
    SCOPED_TRACE(patternNo);
    // Memory starts as random bytes, so padding and cache bytes hold garbage that the conversion
    // has to drop; the null flags are then written over the start.
    TBytes memory = RandomBytes(size_t(defs.GetMemoryRecordBufferSize()), random);
    for (int32_t fieldNo = 0; fieldNo < count; ++fieldNo)
      SetNullFlag(nullPatterns[patternNo](fieldNo), fieldNo, memory.data());
    // Prefilling with 0xAA makes any disk byte the conversion fails to write show up in the
    // comparisons below.
    TBytes disk(size_t(defs.GetDiskRecordBufferSize()), 0xAA);
    fields.MemRecordBufferToDiskRecordBuffer(memory.data(), disk.data());
    // The round-trip target also starts as 0xAA while the expected buffer starts at zero, so the
    // disk-to-memory conversion must clear every byte it does not restore.
    TBytes back(memory.size(), 0xAA);
    fields.DiskRecordBufferToMemRecordBuffer(disk.data(), back.data());
    // Every stored byte comes back; what memory holds beyond a field's
    // stored bytes (a BLOB's cache handle) comes back zero.
    TBytes expected(memory.size(), 0);
    // The null flags lead the memory record and come back unchanged, NullFlagsSize(count) bytes of
    // them.
    std::memcpy(expected.data(), memory.data(), size_t(NullFlagsSize(count)));
    for (int32_t fieldNo = 0; fieldNo < count; ++fieldNo) {
      const TZIXFieldDef& field = *defs.GetDef(fieldNo);
      // Only FDiskDataSize bytes per field are expected back; anything from there to the end of
      // the field's memory space must be zero.
      std::memcpy(expected.data() + field.FMemoryOffset, memory.data() + field.FMemoryOffset,
                  size_t(field.FDiskDataSize));
      // Each field's bytes are compared even when its null flag is set, so a null field's data
      // still travels to disk byte for byte.
      EXPECT_EQ(0, std::memcmp(disk.data() + field.FDiskOffset, memory.data() + field.FMemoryOffset,
                               size_t(field.FDiskDataSize))) << field.FName;
    }
    EXPECT_EQ(back, expected);
    // A different fill (0x55) shows that converting the restored record yields exactly the first
    // disk image, whatever the destination held before.
    TBytes diskAgain(disk.size(), 0x55);
    fields.MemRecordBufferToDiskRecordBuffer(back.data(), diskAgain.data());
    EXPECT_EQ(diskAgain, disk);
    // The manager's comparison treats the restored record and the expected one as equal.
    EXPECT_TRUE(fields.CompareRecordBuffers(back.data(), expected.data()));
    // The copies worked out once for many records write what the full
    // conversions write, over whatever the destination held.
    TBytes copiedToDisk(disk.size(), 0x55);
    // The precomputed memory-to-disk copy must give the same bytes as
    // MemRecordBufferToDiskRecordBuffer.
    fields.MemoryToDiskCopy().Copy(memory.data(), copiedToDisk.data());
    EXPECT_EQ(copiedToDisk, disk);
    TBytes copiedToMemory(memory.size(), 0x55);
    // The copy object is taken by value. Its destination size is the whole memory record, which is
    // why it can clear cache bytes as the full conversion does.
    const TZIXBaseFieldManager::TLayoutCopy toMemory = fields.DiskToMemoryCopy();
    EXPECT_EQ(toMemory.DestinationSize(), int32_t(memory.size()));
    toMemory.Copy(disk.data(), copiedToMemory.data());
    EXPECT_EQ(copiedToMemory, expected);
  }
}

TEST(ZIXFieldManager, CompareRecordBuffersSeesEveryChangedByte) {
  TBTreeTestTable table;
  table.AddField("A", aftInteger);
  table.AddField("S", aftString, 8);
  table.Layout();
  TZIXBaseFieldManager& fields = Fields(table);
  // A new record starts with every field null. SetInt and SetText store a value and mark the field
  // present.
  TBytes record = table.NewRecord();
  table.SetInt(record, 0, 5);
  table.SetText(record, 1, "AB");
  TBytes same = record;
  EXPECT_TRUE(fields.CompareRecordBuffers(record.data(), same.data()));
  const TZIXFieldDef& text = *table.FieldDefs().GetDef(1);
  // The loop covers the whole stored width of the 8-byte string field. For "AB", a change after
  // the terminator must also make the records differ, so the comparison does not stop at the end
  // of the text.
  for (int32_t byteNo = 0; byteNo < text.FDiskDataSize; ++byteNo) {
    TBytes changed = record;
    changed[size_t(text.FMemoryOffset + byteNo)] ^= 0x40;  // also after the terminator at byte 2
    EXPECT_FALSE(fields.CompareRecordBuffers(record.data(), changed.data())) << byteNo;
  }
  TBytes nulled = record;
  // The field data is untouched here; only the null flag of field 0 differs.
  SetNullFlag(true, 0, nulled.data());
  EXPECT_FALSE(fields.CompareRecordBuffers(record.data(), nulled.data()));

  // The free CompareRecordBuffers takes an explicit length and compares raw bytes, so flipping the
  // last byte of the record is seen.
  EXPECT_TRUE(CompareRecordBuffers(record.data(), same.data(), int32_t(record.size())));
  same.back() ^= 1;
  EXPECT_FALSE(CompareRecordBuffers(record.data(), same.data(), int32_t(record.size())));
  // NativeErrorOf gives the native code a call throws, or 0 when it throws nothing. A null first
  // buffer and a null second buffer give different codes.
  EXPECT_EQ(NativeErrorOf([&] { CompareRecordBuffers(nullptr, same.data(), 4); }), 10122);
  EXPECT_EQ(NativeErrorOf([&] { CompareRecordBuffers(same.data(), nullptr, 4); }), 10123);
}

TEST(ZIXFieldManager, AStoredRecordDiffersFromTheShownOneInAnyByteOfAnyField) {
  // Numbers of four and eight bytes are compared whole, other sizes byte
  // by byte: a change in any byte of any of them counts.
  TBTreeTestTable table;
  table.AddField("A", aftInteger);
  table.AddField("B", aftLargeint);
  table.AddField("S", aftString, 8);
  table.AddField("W", aftSmallint);
  table.Layout();
  TZIXBaseFieldManager& fields = Fields(table);
  std::mt19937 random(11);
  // The record is random, so every data byte is nonzero or arbitrary. Clearing the four null flags
  // then makes every field present.
  TBytes record = RandomBytes(table.NewRecord().size(), random);
  for (int32_t fieldNo = 0; fieldNo < 4; ++fieldNo) SetNullFlag(false, fieldNo, record.data());
  TBytes disk(size_t(table.FieldDefs().GetDiskRecordBufferSize()), 0);
  fields.MemRecordBufferToDiskRecordBuffer(record.data(), disk.data());
  // ASSERT stops the test here, because the per-byte checks below only mean something if the
  // unchanged record matches its own disk image.
  ASSERT_TRUE(fields.DiskRecordEqualsMemRecord(disk.data(), record.data()));
  for (int32_t fieldNo = 0; fieldNo < 4; ++fieldNo) {
    const TZIXFieldDef& field = *table.FieldDefs().GetDef(fieldNo);
    for (int32_t byteNo = 0; byteNo < field.FDiskDataSize; ++byteNo) {
      SCOPED_TRACE(field.FName + " byte " + std::to_string(byteNo));
      TBytes changed = record;
      // Flipping bit 0 of each byte in turn covers the whole width of the 4-byte, 8-byte, 8-byte
      // string and 2-byte fields.
      changed[size_t(field.FMemoryOffset + byteNo)] ^= 0x01;
      EXPECT_FALSE(fields.DiskRecordEqualsMemRecord(disk.data(), changed.data()));
      EXPECT_FALSE(fields.CompareRecordBuffers(record.data(), changed.data()));
    }
  }
  TBytes nulled = record;
  // Only W's null flag changes; its data bytes still equal the stored ones, yet the records must
  // no longer match.
  SetNullFlag(true, 3, nulled.data());
  EXPECT_FALSE(fields.DiskRecordEqualsMemRecord(disk.data(), nulled.data()));
}

TEST(ZIXFieldManager, FieldDataTravelsInTheCallersForm) {
  TBTreeTestTable table;
  table.AddField("SI", aftShortint);
  table.AddField("C", aftCardinal);
  table.AddField("SG", aftSingle);
  table.AddField("E", aftExtended);
  table.AddField("S", aftString, 6);
  table.Layout();
  const TZIXFieldDefs& defs = table.FieldDefs();
  TBytes record = table.NewRecord();
  // Gives the address of a field's data in the memory record.
  auto at = [&](int32_t fieldNo) { return record.data() + defs.GetDef(fieldNo)->FMemoryOffset; };

  int16_t shortint = -5;
  // The value is passed as int16_t but stored in the one-byte field as int8_t; -5 fits, so it
  // reads back as -5 either way.
  SetFieldData(0, defs, &shortint, record.data());
  EXPECT_EQ(LoadValue<int8_t>(at(0)), -5);
  int16_t shortOut = 0;
  EXPECT_TRUE(GetFieldData(0, defs, &shortOut, record.data()));
  EXPECT_EQ(shortOut, -5);

  int64_t cardinal = 4000000000LL;
  // The value is passed as int64_t and stored as uint32_t. 4000000000 exceeds int32 range but fits
  // in 32 unsigned bits.
  SetFieldData(1, defs, &cardinal, record.data());
  EXPECT_EQ(LoadValue<uint32_t>(at(1)), 4000000000u);
  int64_t cardinalOut = -1;
  EXPECT_TRUE(GetFieldData(1, defs, &cardinalOut, record.data()));
  EXPECT_EQ(cardinalOut, 4000000000LL) << "the high half reads as 0";

  double single = 1.5;
  // The value is passed as double and stored as float; 1.5 is exact in both.
  SetFieldData(2, defs, &single, record.data());
  EXPECT_EQ(LoadValue<float>(at(2)), 1.5f);
  double singleOut = 0;
  EXPECT_TRUE(GetFieldData(2, defs, &singleOut, record.data()));
  EXPECT_EQ(singleOut, 1.5);

  double extended = -2.25;
  SetFieldData(3, defs, &extended, record.data());
  long double stored = 0;
  // Ten stored bytes are copied into a zeroed long double and compared with -2.25L; the double
  // passed in is stored in that 10-byte form.
  std::memcpy(&stored, at(3), 10);
  EXPECT_EQ(stored, -2.25L);
  double extendedOut = 0;
  EXPECT_TRUE(GetFieldData(3, defs, &extendedOut, record.data()));
  EXPECT_EQ(extendedOut, -2.25);

  // A null destination only asks whether the field has a value; field 0 was set above.
  EXPECT_TRUE(GetFieldData(0, defs, nullptr, record.data())) << "a presence test";
  SetFieldData(4, defs, "", record.data());
  EXPECT_FALSE(GetFieldData(4, defs, nullptr, record.data())) << "an empty text is NULL";

  int32_t count = defs.GetCount();
  // Field number count is one past the last field. Reading it and writing it give different codes,
  // and a null record buffer gives a third.
  EXPECT_EQ(NativeErrorOf([&] { GetFieldData(count, defs, &shortOut, record.data()); }), 10000);
  EXPECT_EQ(NativeErrorOf([&] { SetFieldData(count, defs, &shortint, record.data()); }), 10004);
  EXPECT_EQ(NativeErrorOf([&] { GetFieldData(0, defs, &shortOut, nullptr); }), 10003);
}

// ---------------------------------------------------------------------------
// Auto-increment values

namespace {

// Field 0 (N) is the auto-increment field, a Largeint by default, and field 1 (X) is an ordinary
// integer. The field pointer is kept so settings can be changed after Layout.
struct TAutoincTable {
  explicit TAutoincTable(TZIXAdvancedFieldType type = aftAutoIncLargeint) {
    Field = table.AddField("N", type);
    table.AddField("X", aftInteger);
    table.Layout();
  }
  // Settings, then the last value as after creation.
  void Set(int64_t increment, int64_t initial, int64_t min, int64_t max, bool cycled) {
    Field->FAutoincIncrement = increment;
    Field->FAutoincInitialValue = initial;
    Field->FAutoincMinValue = min;
    Field->FAutoincMaxValue = max;
    Field->FAutoincCycled = cycled;
    // InitLastAutoIncValues runs after the settings so the last value starts from the initial
    // value: with initial 10 the first value given is 11.
    Fields().InitLastAutoIncValues();
  }
  TZIXBaseFieldManager& Fields() { return *table.FFieldManager; }
  // Returns a reference to slot 0 of the per-field last values, so tests can read it or overwrite
  // it directly.
  int64_t& Last() { return Fields().FLastAutoIncValues[0]; }

  TBTreeTestTable table;
  TZIXFieldDef* Field;
};

}  // namespace

TEST(ZIXFieldManager, NextAutoincValues) {
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  constexpr int64_t Min = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* name;
    int64_t increment, last, min, max;
    bool cycled;
    // For example, "not cycled past the maximum" gives 18 + 5 = 23 > 20: the error is raised and
    // the last value is 23. In "past the top of the range", Max + 1 would overflow, so the last
    // value stays Max.
    int64_t expected;  // the value given; with error, the last value kept
    int32_t error;
  };
  const Case cases[] = {
      {"increment 0 counts as 1", 0, 10, 0, Max, false, 11, 0},
      {"cycled past the maximum", 5, 18, 1, 20, true, 1, 0},
      {"not cycled past the maximum", 5, 18, 1, 20, false, 23, 20160},
      {"up to the maximum", 2, 18, 1, 20, false, 20, 0},
      {"maximum 0 is no limit", 1000, 18, 0, 0, false, 1018, 0},
      {"to the top of the range", 1, Max - 1, 0, Max, false, Max, 0},
      {"past the top of the range", 1, Max, 0, Max, false, Max, 20160},
      {"past the top, cycled", 1, Max, -7, Max, true, -7, 0},
      {"a large step past the top", Max, 2, 0, 0, false, 2, 20160},
      {"below the bottom of the range", -5, Min + 1, 0, 0, false, Min + 1, 20160},
      {"below the bottom, cycled", -5, Min + 1, 3, 0, true, 3, 0},
      {"negative steps within range", -5, 0, 0, 0, false, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds a fresh table, so no last value carries over from the case before.
    TAutoincTable t;
    t.Set(c.increment, 0, c.min, c.max, c.cycled);
    // Overwriting the last value after Set skips the start that InitLastAutoIncValues worked out,
    // which was from initial 0.
    t.Last() = c.last;
    // The EXPECT inside the lambda is only reached when no error is thrown. When one is thrown,
    // the line after still checks which last value remained.
    int32_t error = NativeErrorOf([&] { EXPECT_EQ(t.Fields().GetNextAutoincVal(0), c.expected); });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(t.Last(), c.expected);
  }
}

TEST(ZIXFieldManager, AutoincStartsAboveTheInitialValueAndChecksTheFieldNumber) {
  TAutoincTable t;
  // Increment 0 counts as 1, so starting from initial value 10 the values given are 11, then 12.
  t.Set(0, 10, 0, 0, false);
  EXPECT_EQ(t.Fields().GetNextAutoincVal(0), 11);
  EXPECT_EQ(t.Fields().GetNextAutoincVal(0), 12);
  EXPECT_EQ(t.Fields().FLastAutoIncValues[1], 0) << "not an auto-increment field";
  // Field 2 is past the two fields and -1 is before them; both give the same code.
  EXPECT_EQ(NativeErrorOf([&] { t.Fields().GetNextAutoincVal(2); }), 30402);
  EXPECT_EQ(NativeErrorOf([&] { t.Fields().GetNextAutoincVal(-1); }), 30402);
  // With the slot list cut to one entry, field 1 exists in the table but has no slot, which gives
  // a different code from a bad field number.
  t.Fields().FLastAutoIncValues.resize(1);
  EXPECT_EQ(NativeErrorOf([&] { t.Fields().GetNextAutoincVal(1); }), 30403);
}

TEST(ZIXFieldManager, GivenValuesRaiseTheLastValue) {
  TAutoincTable t(aftAutoIncInteger);
  t.Set(1, 7, 0, 0, false);
  TZIXTestSession session;
  TZIXBaseFieldManager& fields = t.Fields();
  TBytes record = t.table.NewRecord();
  // A record that already holds 100 in the auto-increment field raises the last value to 100, so
  // the next value is 101.
  t.table.SetInt(record, 0, 100);
  fields.ApplyAutoincsToRecordBuffer(session, record.data());
  EXPECT_EQ(fields.GetNextAutoincVal(0), 101);
  // After resetting the last value to 7, a given value of 3 is lower and changes nothing, so the
  // next value is 8.
  t.Last() = 7;
  t.table.SetInt(record, 0, 3);
  fields.ApplyAutoincsToRecordBuffer(session, record.data());
  EXPECT_EQ(fields.GetNextAutoincVal(0), 8);

  TBytes fresh = t.table.NewRecord();
  // A record whose auto-increment field is null receives the next value, 9, and the field is
  // marked present.
  fields.ApplyAutoincsToRecordBuffer(session, fresh.data());
  EXPECT_FALSE(CheckNullFlag(0, fresh.data()));
  // aftAutoIncInteger occupies four bytes in the record.
  EXPECT_EQ(LoadValue<int32_t>(fresh.data() + t.Field->FMemoryOffset), 9);
  EXPECT_TRUE(CheckNullFlag(1, fresh.data())) << "other fields untouched";
}

TEST(ZIXFieldManager, AGivenByteIsReadUnsigned) {
  TAutoincTable t(aftAutoIncByte);
  t.Set(1, 0, 0, 0, false);
  TZIXTestSession session;
  TBytes record = t.table.NewRecord();
  // The stored byte is 0xFF and is read as unsigned, so the last value becomes 255, not -1.
  record[size_t(t.Field->FMemoryOffset)] = uint8_t(-1);
  SetNullFlag(false, 0, record.data());
  t.Fields().ApplyAutoincsToRecordBuffer(session, record.data());
  EXPECT_EQ(t.Last(), 255);
  // The same session's last value reports the given 255 as well.
  EXPECT_EQ(t.Fields().GetLastAutoinc(session, 0), 255);
}

TEST(ZIXFieldManager, LastAutoincIsTheSessions) {
  TAutoincTable t;
  t.Set(1, 40, 0, 0, false);
  TZIXBaseFieldManager& fields = t.Fields();
  TZIXTestSession first(0), second(1);
  // Before this session has drawn a value, the single-user session reads the table's stored last
  // value, 40.
  EXPECT_EQ(fields.GetLastAutoinc(first, 0), 40) << "single user: the stored last value";
  EXPECT_EQ(fields.GetLastAutoinc(first, 1), 0) << "not an auto-increment field";
  // Both sessions draw from the same counter, 41 then 42, but each afterwards reports the value it
  // drew itself.
  EXPECT_EQ(fields.GetNextAutoinc(first, 0), 41);
  EXPECT_EQ(fields.GetNextAutoinc(second, 0), 42);
  EXPECT_EQ(fields.GetLastAutoinc(first, 0), 41);
  EXPECT_EQ(fields.GetLastAutoinc(second, 0), 42);

  TZIXTestSession multiUser(2);
  multiUser.FMultiUser = true;
  // A multi-user session that has drawn no value and recorded none gets an error instead of the
  // table's value.
  EXPECT_EQ(NativeErrorOf([&] { fields.GetLastAutoinc(multiUser, 0); }), 30012);
  // UpdateLastAutoinc only raises the session's last value: 90 is taken, and the later 50 is
  // ignored.
  fields.UpdateLastAutoinc(multiUser, 0, 90);
  EXPECT_EQ(fields.GetLastAutoinc(multiUser, 0), 90);
  fields.UpdateLastAutoinc(multiUser, 0, 50);
  EXPECT_EQ(fields.GetLastAutoinc(multiUser, 0), 90) << "a lower value changes nothing";
}

TEST(ZIXFieldManager, MostUpdatedStateRoundTripsAndIsChecked) {
  TAutoincTable t;
  t.Set(1, -3, 0, 0, false);
  TZIXBaseFieldManager& fields = t.Fields();
  // Min in slot 0 checks that the most negative value survives the round trip.
  fields.FLastAutoIncValues = {std::numeric_limits<int64_t>::min(), 77};
  // Two spare bytes and a 0xCC fill let the test place the state at offset 2 and confirm that the
  // offset is advanced.
  TBytes buffer(size_t(fields.MostUpdatedSize() + 2), 0xCC);
  int32_t offset = 2;
  fields.SaveMostUpdated(buffer.data(), offset);
  // The state is a 4-byte count followed by 8 bytes per slot: 2 + 4 + 2 * 8 = 22.
  EXPECT_EQ(offset, 2 + 4 + 16);
  EXPECT_EQ(LoadValue<int32_t>(buffer.data() + 2), 2);
  fields.FLastAutoIncValues.clear();
  offset = 2;
  // Loading into a cleared slot list restores both values and moves the offset to the end of the
  // buffer.
  fields.LoadMostUpdated(buffer.data(), int32_t(buffer.size()), offset);
  EXPECT_EQ(offset, int32_t(buffer.size()));
  EXPECT_EQ(fields.FLastAutoIncValues, (std::vector<int64_t>{std::numeric_limits<int64_t>::min(), 77}));

  // A negative count, a count of 3 (one more than the two slots written), and the largest int32
  // are each reported as damaged.
  for (int32_t count : {-1, 3, std::numeric_limits<int32_t>::max()}) {
    StoreValue<int32_t>(buffer.data() + 2, count);
    offset = 2;
    EXPECT_EQ(NativeErrorOf([&] { fields.LoadMostUpdated(buffer.data(), int32_t(buffer.size()), offset); }),
              ZIXMostUpdatedDamagedError) << count;
  }
  // Starting 3 bytes before the end leaves too little room even for the 4-byte count.
  offset = int32_t(buffer.size()) - 3;
  EXPECT_EQ(NativeErrorOf([&] { fields.LoadMostUpdated(buffer.data(), int32_t(buffer.size()), offset); }),
            ZIXMostUpdatedDamagedError);
}

// ---------------------------------------------------------------------------
// Defaults and BLOB fields

TEST(ZIXFieldManager, DefaultsFillConstantsAndExpressionsButNotBLOBs) {
  TBTreeTestTable table;
  // The table is given the name T before defaults are applied.
  table.FTableName = "T";
  TZIXFieldDef* number = table.AddField("N", aftInteger);
  TZIXFieldDef* text = table.AddField("S", aftString, 4);
  TZIXFieldDef* computed = table.AddField("E", aftLargeint);
  TZIXFieldDef* memo = table.AddField("M", aftMemo);
  table.AddField("NONE", aftInteger);
  table.Layout();
  number->FDefaultValue.SetAsAnsiString("42");  // cast to the field's type
  // The default is longer than the 4-character field.
  text->FDefaultValue.SetAsAnsiString("abcdef");
  // A default that is not a constant is kept as an expression.
  computed->FDefaultValue.SetAsAnsiString("6*7+1");
  // The parsed expression is moved into the field. Applying defaults evaluates it, giving 6 * 7 +
  // 1 = 43 as shown below.
  TZIXOwned<TZIXExpression> expression = MakeOwned<TZIXExpression>();
  ASSERT_TRUE(expression->ParseForDefaultValueExpression(u"6*7+1"));
  computed->FDefaultValueExpr = std::move(expression);
  memo->FDefaultValue.SetAsAnsiString("memo");

  TZIXTestSession session;
  TBytes record = table.NewRecord();
  const TZIXFieldDef& memoDef = *table.FieldDefs().GetDef(3);
  // The memo's bytes are filled with 0x5A so the test can show that applying defaults leaves them
  // untouched.
  std::memset(record.data() + memoDef.FMemoryOffset, 0x5A, size_t(memoDef.FMemoryDataSize));
  TBytes before = record;
  table.FFieldManager->ApplyDefaultValuesToRecordBuffer(session, record.data());

  const TZIXFieldDefs& defs = table.FieldDefs();
  EXPECT_FALSE(CheckNullFlag(0, record.data()));
  EXPECT_EQ(LoadValue<int32_t>(record.data() + defs.GetDef(0)->FMemoryOffset), 42);
  EXPECT_FALSE(CheckNullFlag(1, record.data()));
  EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + defs.GetDef(1)->FMemoryOffset), "abcd")
      << "cut to the field, terminator kept";
  EXPECT_FALSE(CheckNullFlag(2, record.data()));
  EXPECT_EQ(LoadValue<int64_t>(record.data() + defs.GetDef(2)->FMemoryOffset), 43);
  EXPECT_TRUE(CheckNullFlag(3, record.data())) << "BLOB fields are left alone";
  EXPECT_EQ(0, std::memcmp(record.data() + memoDef.FMemoryOffset, before.data() + memoDef.FMemoryOffset,
                           size_t(memoDef.FMemoryDataSize)));
  // The field NONE has no default and stays null.
  EXPECT_TRUE(CheckNullFlag(4, record.data())) << "no default, still NULL";
}

TEST(ZIXFieldManager, EveryBLOBFieldIsChecked) {
  struct Case {
    const char* name;
    int32_t secondBlockSize;
    TZIXCompressionAlgorithm algorithm;
    uint8_t mode;
    int32_t presentError, createError;
  };
  // In these cases, the sound BLOB uses zlib mode 5. Mode 10 fails for both zlib and no
  // compression, and bzip2 fails with mode 0 where no compression accepts it.
  const Case cases[] = {
      {"sound", 512, acaZLIB, 5, 0, 0},
      {"no block size on the second BLOB", 0, acaNone, 0, 10421, 10421},
      {"bzip2 with mode 0", 512, acaBZIP, 0, 0, 20257},
      {"zlib with mode 10", 512, acaZLIB, 10, 0, 20257},
      {"no compression, mode 0", 512, acaNone, 0, 0, 0},
      {"no compression, mode 9", 512, acaNone, 9, 0, 0},
      {"no compression, mode 10", 512, acaNone, 10, 0, 20257},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBTreeTestTable table;
    table.FTableName = "T";
    table.AddField("A", aftInteger);
    // The first BLOB always has a valid 512-byte block size, so every error comes from B2.
    table.AddField("B1", aftBlob)->FBLOBBlockSize = 512;
    TZIXFieldDef* second = table.AddField("B2", aftWideMemo);
    second->FBLOBBlockSize = c.secondBlockSize;
    second->FBLOBCompressionAlgorithm = c.algorithm;
    second->FBLOBCompressionMode = c.mode;
    table.Layout();
    bool present = false;
    // BlobFieldsPresent checks block sizes as well. When it throws, present keeps its false value.
    EXPECT_EQ(NativeErrorOf([&] { present = table.FFieldManager->BlobFieldsPresent(); }), c.presentError);
    EXPECT_EQ(present, c.presentError == 0);
    try {
      table.FFieldManager->CheckBLOBFieldDefs();
      EXPECT_EQ(c.createError, 0);
    } catch (const EZIXException& error) {
      EXPECT_EQ(error.NativeError, c.createError);
      // The exception text names the field at fault, B2.
      EXPECT_NE(std::string(error.what()).find("B2"), std::string::npos) << error.what();
    }
  }
  // A table with no BLOB field reports none and raises nothing.
  TBTreeTestTable plain;
  plain.AddField("A", aftInteger);
  plain.Layout();
  EXPECT_FALSE(plain.FFieldManager->BlobFieldsPresent());
}

TEST(ZIXFieldManager, AStoredLayoutOutOfOrderAfterItsFirstFieldsIsWrittenWholeAndZeroFilled) {
  // The fields before the first one out of place are copied before it is
  // met; the record is then made again whole, from zero, as any layout
  // other than flags-then-fields-in-order is.
  TBTreeTestTable table;
  table.AddField("A", aftInteger);
  table.AddField("B", aftInteger);
  table.AddField("C", aftInteger);
  table.Layout();
  TZIXFieldDefs& defs = table.FieldDefs();
  const int32_t flags = NullFlagsSize(3);
  // A stays right after the flags, while B and C swap places: C at flags + 4 and B at flags + 8.
  // So B is the first field out of order.
  defs.GetDef(1)->FDiskOffset = flags + 8;
  defs.GetDef(2)->FDiskOffset = flags + 4;
  TZIXBaseFieldManager& fields = Fields(table);
  std::mt19937 random(13);
  TBytes record = RandomBytes(table.NewRecord().size(), random);
  // Only B is null, yet its 4 data bytes are still expected on disk.
  for (int32_t fieldNo = 0; fieldNo < 3; ++fieldNo) SetNullFlag(fieldNo == 1, fieldNo, record.data());
  // The 0xAA fill shows that the conversion zeroes every byte, because the expected image starts
  // from zero.
  TBytes disk(size_t(defs.GetDiskRecordBufferSize()), 0xAA);
  fields.MemRecordBufferToDiskRecordBuffer(record.data(), disk.data());
  // The expected image is built from zero: the flags at the start, then each field's 4 bytes at
  // its own disk offset.
  TBytes expected(disk.size(), 0);
  std::memcpy(expected.data(), record.data(), size_t(flags));
  for (int32_t fieldNo = 0; fieldNo < 3; ++fieldNo) {
    const TZIXFieldDef& field = *defs.GetDef(fieldNo);
    std::memcpy(expected.data() + field.FDiskOffset, record.data() + field.FMemoryOffset, 4);
  }
  EXPECT_EQ(disk, expected);
  EXPECT_TRUE(fields.DiskRecordEqualsMemRecord(disk.data(), record.data()));
}

TEST(ZIXFieldManager, DefinitionsChangedAfterARecordWasConvertedGiveTheNewLayout) {
  // What the conversions and the comparison work out once is worked out
  // again for a changed list: a field added, a BLOB among them, a field
  // moved on disk.
  TBTreeTestTable table;
  table.AddField("A", aftInteger);
  table.AddField("B", aftInteger);
  table.Layout();
  TZIXBaseFieldManager& fields = Fields(table);
  TBytes first = table.NewRecord();
  table.SetInt(first, 0, 7);
  TBytes disk(size_t(table.FieldDefs().GetDiskRecordBufferSize()), 0);
  fields.MemRecordBufferToDiskRecordBuffer(first.data(), disk.data());
  ASSERT_TRUE(fields.DiskRecordEqualsMemRecord(disk.data(), first.data()));
  // Before the change, the layout has no BLOB fields.
  EXPECT_TRUE(fields.BlobFieldNumbers().empty());

  table.AddField("S", aftString, 6);
  table.AddField("M", aftMemo)->FBLOBBlockSize = 512;
  // Layout runs again after the new fields. Afterwards, only field 3, the memo, is listed as a
  // BLOB.
  table.Layout();
  EXPECT_EQ(fields.BlobFieldNumbers(), std::vector<int32_t>{3});
  TBytes record = table.NewRecord();
  table.SetInt(record, 1, 9);
  table.SetText(record, 2, "abc");
  // The disk buffer is sized for the new layout, and the 0xAA fill shows any byte left unwritten.
  TBytes wide(size_t(table.FieldDefs().GetDiskRecordBufferSize()), 0xAA);
  fields.MemRecordBufferToDiskRecordBuffer(record.data(), wide.data());
  // Copied: a definition read before a change belongs to the list as it
  // was.
  struct {
    int32_t FDiskOffset, FMemoryOffset, FDiskDataSize;
  } text;
  const TZIXFieldDef& textDef = *table.FieldDefs().GetDef(2);
  text = {textDef.FDiskOffset, textDef.FMemoryOffset, textDef.FDiskDataSize};
  // The string is read up to its terminator, so "abc" must be stored with its terminating zero at
  // the new disk offset.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(wide.data() + text.FDiskOffset)), "abc");
  EXPECT_TRUE(fields.DiskRecordEqualsMemRecord(wide.data(), record.data()));
  TBytes changed = record;
  // Flipping a byte inside the string must break equality with the disk image under the new
  // layout.
  changed[size_t(text.FMemoryOffset + 1)] ^= 0x01;
  EXPECT_FALSE(fields.DiskRecordEqualsMemRecord(wide.data(), changed.data()));

  // B and S change places on disk.
  TZIXFieldDefs& defs = table.FieldDefs();
  // The offsets are edited in place without calling Layout again. S moves to B's old disk offset,
  // and B follows S's 6 data bytes.
  const int32_t bOffset = defs.GetDef(1)->FDiskOffset;
  defs.GetDef(2)->FDiskOffset = bOffset;
  defs.GetDef(1)->FDiskOffset = bOffset + text.FDiskDataSize;
  TBytes moved(wide.size(), 0);
  fields.MemRecordBufferToDiskRecordBuffer(record.data(), moved.data());
  // B's value 9 is now found after S's data.
  EXPECT_EQ(LoadValue<int32_t>(moved.data() + bOffset + text.FDiskDataSize), 9);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(moved.data() + bOffset)), "abc");
  EXPECT_TRUE(fields.DiskRecordEqualsMemRecord(moved.data(), record.data()));
  // The disk image written with the earlier offsets no longer matches the same memory record.
  EXPECT_FALSE(fields.DiskRecordEqualsMemRecord(wide.data(), record.data()));
}
