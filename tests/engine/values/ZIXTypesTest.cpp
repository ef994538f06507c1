/*
 * Checks the field-type tables and the routines built on them. It covers the mappings between
 * field, advanced and base types and their names, each of which answers from the first matching
 * row of SQLFieldTypes. It also covers the predicates that follow a type's base type, conversions
 * between day numbers and the engine's date and time parts, per-type memory sizes, and the
 * allocation that copies a value into a memory-manager block. The rest checks the lock
 * compatibility table, the six-byte page item identifier and wide case mapping. One test forks and
 * re-executes this binary so that a disabled test can run alone under an address-space cap.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "tests/engine/EngineTestSupport.h"
#include "engine/values/ZIXStrUtils.h"
#include "engine/values/ZIXTypes.h"
#include "engine/values/ZIXTypesRoutines.h"
#include "engine/values/ZIXUnaligned.h"
#include "engine/values/ZIXVariant.h"

// Several field types share one advanced type, so each reverse lookup returns the first row's
// partner. ftWideString maps to aftWideChar while aftWideString maps back to ftWideString, and
// aftByte maps to ftWord.
TEST(SQLFieldTypes, FirstMatchWins) {
  EXPECT_EQ(FieldTypeToZIXAdvFieldType(ftWideString), aftWideChar);
  EXPECT_EQ(ZIXAdvFieldTypeToFieldType(aftWideString), ftWideString);
  EXPECT_EQ(FieldTypeToZIXAdvFieldType(ftBCD), aftDouble);
  EXPECT_EQ(FieldTypeToZIXAdvFieldType(ftWord), aftWord);
  EXPECT_EQ(FieldTypeToZIXAdvFieldType(ftAutoInc), aftAutoInc);
  EXPECT_EQ(FieldTypeToZIXAdvFieldType(ftOraClob), aftBlob);
  EXPECT_EQ(ZIXAdvFieldTypeToFieldType(aftByte), ftWord);
  EXPECT_EQ(ZIXAdvFieldTypeToFieldType(aftAutoIncLargeint), ftLargeint);
  EXPECT_EQ(ZIXAdvFieldTypeToFieldType(aftUnknown), ftUnknown);
  EXPECT_EQ(BaseFieldTypeToAdvancedFieldType(bftSignedInt32), aftInteger);
  EXPECT_EQ(BaseFieldTypeToAdvancedFieldType(bftChar), aftChar);
  EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(aftGuid), bftChar);
  EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(aftTimeStamp), bftDateTime);
  EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(aftUnknown), bftUnknown);
}

// bftBFile answers "Unknown" just as bftUnknown does, while bftVarchar, bftDouble and bftClob take
// the names STRING, FLOAT and MEMO.
TEST(SQLFieldTypes, NamesComeFromTheFirstRow) {
  const std::pair<TZIXBaseFieldType, const char*> names[] = {
      {bftChar, "CHAR"},       {bftWideChar, "WIDECHAR"},  {bftVarchar, "STRING"},
      {bftWideVarchar, "WIDESTRING"}, {bftSignedInt8, "SHORTINT"}, {bftSignedInt16, "SMALLINT"},
      {bftSignedInt32, "INTEGER"},    {bftSignedInt64, "LARGEINT"}, {bftUnsignedInt8, "BYTE"},
      {bftUnsignedInt16, "WORD"},     {bftUnsignedInt32, "CARDINAL"}, {bftSingle, "SINGLE"},
      {bftDouble, "FLOAT"},           {bftExtended, "EXTENDED"},  {bftDate, "DATE"},
      {bftTime, "TIME"},              {bftDateTime, "DATETIME"},  {bftBlob, "BLOB"},
      {bftClob, "MEMO"},              {bftWideClob, "WIDEMEMO"},  {bftLogical, "LOGICAL"},
      {bftCurrency, "CURRENCY"},      {bftBytes, "BYTES"},        {bftVarBytes, "VARBYTES"},
      {bftUnknown, "Unknown"},        {bftBFile, "Unknown"},
  };
  // The type's number goes into the failure message, so a mismatch names the row.
  for (const auto& [type, name] : names) EXPECT_EQ(BftToStr(type), name) << int(type);
  EXPECT_EQ(AftToStr(aftGraphic), "GRAPHIC");
  EXPECT_EQ(AftToStr(aftUnknown), "Unknown");
}

// Every number a type's byte can hold, against a search of the rows in
// order: each type answers from its first row, a number without a row
// answers "Unknown".
TEST(SQLFieldTypes, EveryTypeNumberAnswersFromItsFirstRow) {
  // The reference answer is a linear scan that keeps the first row whose advanced number, and
  // separately the first row whose base number, equals the candidate.
  for (int number = 0; number < 256; ++number) {
    const TSQLFieldType* firstAdvanced = nullptr;
    const TSQLFieldType* firstBase = nullptr;
    for (const TSQLFieldType& row : SQLFieldTypes) {
      if (firstAdvanced == nullptr && int(row.AdvancedFieldType) == number) firstAdvanced = &row;
      if (firstBase == nullptr && int(row.BaseFieldType) == number) firstBase = &row;
    }
    // Casting every byte value, including values no enumerator names, checks that such numbers
    // answer "Unknown", ftUnknown, bftUnknown or aftUnknown.
    const auto advanced = TZIXAdvancedFieldType(number);
    const auto base = TZIXBaseFieldType(number);
    EXPECT_EQ(AftToStr(advanced), firstAdvanced ? firstAdvanced->SqlName : "Unknown") << number;
    EXPECT_EQ(ZIXAdvFieldTypeToFieldType(advanced), firstAdvanced ? firstAdvanced->FieldType : ftUnknown) << number;
    EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(advanced), firstAdvanced ? firstAdvanced->BaseFieldType : bftUnknown)
        << number;
    EXPECT_EQ(BftToStr(base), firstBase ? firstBase->SqlName : "Unknown") << number;
    EXPECT_EQ(BaseFieldTypeToAdvancedFieldType(base), firstBase ? firstBase->AdvancedFieldType : aftUnknown) << number;
  }
}

// These six field types have no advanced counterpart. Each lookup must throw EZIXException with
// native error 30289, and its message embeds the type's ordinal.
TEST(SQLFieldTypes, FieldTypesWithoutARowRaise30289WithTheirOrdinal) {
  for (TFieldType type : {ftShortint, ftByte, ftLongWord, ftExtended, ftSingle, ftFixedWideChar}) {
    try {
      FieldTypeToZIXAdvFieldType(type);
      // Reached only if no exception was thrown; the ordinal identifies which type slipped
      // through.
      FAIL() << int(type);
    } catch (const EZIXException& error) {
      EXPECT_EQ(error.NativeError, 30289);
      EXPECT_EQ(error.Message(), "Unknown DataType: '" + std::to_string(int(type)) +
                                     "' - Native error: 30289");
    }
  }
}

// aftGuid counts as a string but not as sizable, and aftBoolean is not numeric; the predicates
// also accept a base type directly, as with bftCurrency.
TEST(FieldTypePredicates, FollowTheBaseType) {
  EXPECT_FALSE(IsNumericFieldType(aftBoolean));
  EXPECT_TRUE(IsNumericFieldType(aftAutoIncCardinal));
  EXPECT_TRUE(IsNumericFieldType(bftCurrency));
  EXPECT_TRUE(IsDateTimeFieldType(aftTimeStamp));
  EXPECT_TRUE(IsStringFieldType(aftGuid));
  EXPECT_FALSE(IsSizebleFieldType(aftGuid));
  EXPECT_FALSE(IsConvertableFieldType(aftBytes));
  EXPECT_TRUE(IsConvertableFieldType(aftWideMemo));
  EXPECT_TRUE(IsAutoincFieldType(aftAutoInc));
  EXPECT_FALSE(IsAutoincFieldType(aftSingle));
}

TEST(DayNumbers, RoundTrip) {
  // DateToZIXDate adds 693594 to the whole day number: 36526 + 693594 = 730120, and day 1 maps
  // back to 1 - 693594 = -693593.
  EXPECT_EQ(DateToZIXDate(36526.0), 730120);  // 2000-01-01
  EXPECT_EQ(ZIXDateToDate(1), -693593.0);     // 0001-01-01
  EXPECT_EQ(DateToZIXDate(ZIXDateToDate(1)), 1);
  // Times are milliseconds of the day: 0.5 * 86400000 = 43200000.
  EXPECT_EQ(TimeToZIXTime(0.5), 43200000);
  // 0.5 ms past midnight is a tie: it rounds to the even neighbour 0.
  EXPECT_EQ(TimeToZIXTime(0.5 / 86400000.0), 0);
  // 1.5 ms is also a tie, broken to the even neighbour 2.
  EXPECT_EQ(TimeToZIXTime(1.5 / 86400000.0), 2);
  // A negative value splits into a whole day and a negative time: -1 + 693594 = 693593 and -0.25 *
  // 86400000 = -21600000, which recombine to exactly -1.25.
  TZIXDateTime before = DateTimeToZIXDateTime(-1.25);
  EXPECT_EQ(before.Date, 693593);
  EXPECT_EQ(before.Time, -21600000);
  EXPECT_DOUBLE_EQ(ZIXDateTimeToDateTime(before), -1.25);
  // 3e9 plus the day offset does not fit a 32-bit day number.
  EXPECT_THROW(DateToZIXDate(3e9), EIntOverflow);
}

// The second argument is the declared size. Fixed-width types ignore it, 8-bit text and byte types
// add one terminator byte (10 + 1 = 11), wide text doubles the terminated length ((10 + 1) * 2 =
// 22), and the three blob types take the size as given.
TEST(ValueSizes, EveryBaseType) {
  const std::pair<TZIXBaseFieldType, int32_t> sizes[] = {
      {bftChar, 11},         {bftVarchar, 11},       {bftWideChar, 22},     {bftWideVarchar, 22},
      {bftBytes, 11},        {bftVarBytes, 11},      {bftSignedInt8, 1},    {bftUnsignedInt8, 1},
      {bftSignedInt16, 2},   {bftUnsignedInt16, 2},  {bftSignedInt32, 4},   {bftUnsignedInt32, 4},
      {bftSignedInt64, 8},   {bftSingle, 4},         {bftDouble, 8},        {bftExtended, 10},
      {bftDate, 4},          {bftTime, 4},           {bftDateTime, 8},      {bftBlob, 10},
      {bftClob, 10},         {bftWideClob, 10},      {bftLogical, 2},       {bftCurrency, 8},
  };
  for (const auto& [type, size] : sizes) EXPECT_EQ(GetDataSizeInMemory(type, 10), size) << int(type);
  // A zero-length text still needs its terminator byte.
  EXPECT_EQ(GetDataSizeInMemory(bftVarchar, 0), 1);
  EXPECT_EQ(NativeErrorOf([] { GetDataSizeInMemory(bftUnknown, 1); }), 30050);
  EXPECT_EQ(NativeErrorOf([] { GetDataSizeInMemory(bftBFile, 1); }), 30050);
  // INT32_MAX + 1 overflows, and for wide text (2^30 + 1) * 2 exceeds 32 bits, so both throw
  // EIntOverflow instead of wrapping.
  EXPECT_THROW(GetDataSizeInMemory(bftChar, std::numeric_limits<int32_t>::max()), EIntOverflow);
  EXPECT_THROW(GetDataSizeInMemory(bftWideChar, 1 << 30), EIntOverflow);
}

TEST(AllocMemAndSetData, CopiesTextWithItsTerminator) {
  std::string text = "abc";
  ZIXMemoryBlock buffer;
  int32_t size = 0;
  // The size written back counts the terminator: 3 + 1 = 4.
  AllocMemAndSetData(bftVarchar, &text, buffer, size);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(std::memcmp(buffer.Data(), "abc", 4), 0);

  std::u16string wide = u"سلام";
  // The same block object is reused; four UTF-16 units plus the terminator give (4 + 1) * 2 = 10
  // bytes.
  AllocMemAndSetData(bftWideVarchar, &wide, buffer, size);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(LoadWideText(buffer.Data()), wide);
}

TEST(AllocMemAndSetData, CopiesWholeBytesValues) {
  // The embedded zero byte checks that all four bytes are copied rather than a C string; one extra
  // zero byte follows, so the size is 5.
  std::string bytes("\x01\x00\x02\x03", 4);
  ZIXMemoryBlock buffer;
  int32_t size = 0;
  AllocMemAndSetData(bftVarBytes, &bytes, buffer, size);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(std::memcmp(buffer.Data(), bytes.data(), 4), 0);
  EXPECT_EQ(buffer.Data()[4], 0);
}

TEST(AllocMemAndSetData, CopiesNumbersByWidth) {
  int64_t value = -5;
  ZIXMemoryBlock buffer;
  int32_t size = 0;
  AllocMemAndSetData(bftSignedInt64, &value, buffer, size);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(LoadValue<int64_t>(buffer.Data()), -5);
}

TEST(AllocMemAndSetData, TypeWithoutSizeReachesTheCallerWithItsCode) {
  int value = 0;
  ZIXMemoryBlock buffer;
  int32_t size = 77;
  // The failure must come before anything is allocated or written: the buffer stays empty, size
  // keeps its sentinel 77, and the memory manager's total does not change.
  int64_t before = MemoryManager.TotalMemAllocated();
  EXPECT_EQ(NativeErrorOf([&] { AllocMemAndSetData(bftUnknown, &value, buffer, size); }), 30050);
  EXPECT_EQ(NativeErrorOf([&] { AllocMemAndSetData(bftBFile, &value, buffer, size); }), 30050);
  EXPECT_FALSE(buffer);
  EXPECT_EQ(size, 77);
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

#if !defined(__SANITIZE_ADDRESS__)
// Run alone in a fresh process by the test below: its address space is
// capped just above what it uses, so the value's block cannot be had. Exits
// 0 when the value reports the memory manager's 30015.
TEST(AllocMemAndSetData, DISABLED_InProcessWithCappedMemory) {
  // Copying this 32 MiB text into the value needs more than the 16 MiB of headroom the cap leaves.
  std::string text(32 << 20, 'x');
  // The first field of /proc/self/statm is the process's total virtual size in pages, so the cap
  // is the current size plus 16 MiB.
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = pages * uint64_t(sysconf(_SC_PAGESIZE)) + (16 << 20);
  // Exit code 2 tells the parent that the cap could not be set.
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
  TZIXVariant value(bftVarchar);
  // The allocation must fail inside the memory manager, and NativeErrorOf reports the code that
  // reaches this caller.
  int32_t code = NativeErrorOf([&] { value.SetAsAnsiString(text); });
  _exit(code == 30015 ? 0 : 1);
}

// A typed value that cannot get memory for its data reports the memory
// manager's error, not one of its own. (The sanitizers' allocator stops
// the process instead of failing the allocation.)
TEST(AllocMemAndSetData, FailedAllocationReachesTheValueWithItsCode) {
  // The capped run needs its own process: once rlim_max is lowered, an unprivileged process cannot
  // raise it again, and the cap would starve every later test.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only silences the child's gtest output; if /dev/null cannot be opened, the output just stays
    // visible.
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    // Re-executes this same binary with only the disabled test selected; execl returns only on
    // failure, which exits with 3.
    execl("/proc/self/exe", "test_engine_values", "--gtest_also_run_disabled_tests",
          "--gtest_filter=AllocMemAndSetData.DISABLED_InProcessWithCappedMemory", nullptr);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal fails here, apart from a wrong exit code.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another error or none, 2: no cap, 3: no exec";
}
#endif

// Beyond the three pinned pairs, the loops require the table to be symmetric and ltX to clash with
// every lock type, itself included.
TEST(LocksCompatible, Table) {
  EXPECT_TRUE(LocksCompatible[ltU][ltU]);
  EXPECT_FALSE(LocksCompatible[ltRW][ltRW]);
  EXPECT_FALSE(LocksCompatible[ltXIRW][ltXIRW]);
  for (int other = 0; other < ZIXLockTypeCount; ++other) {
    EXPECT_FALSE(LocksCompatible[ltX][other]);
    EXPECT_FALSE(LocksCompatible[other][ltX]);
    for (int column = 0; column < ZIXLockTypeCount; ++column)
      EXPECT_EQ(LocksCompatible[other][column], LocksCompatible[column][other]);
  }
}

// The first field takes four bytes and the second two, both little-endian, with no padding between
// or after them.
TEST(TZIXPageItemID, StoredAsSixLittleEndianBytes) {
  TZIXPageItemID id{1, 2};
  uint8_t bytes[6];
  std::memcpy(bytes, &id, 6);
  const uint8_t expected[6] = {1, 0, 0, 0, 2, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, 6), 0);
}

// Characters outside the Latin range and spaces pass through unchanged, and an empty string maps
// to an empty string.
TEST(WideCase, MapsPersianAndLatin) {
  EXPECT_EQ(WideUpperCase(u"zix سلام"), u"ZIX سلام");
  EXPECT_EQ(WideLowerCase(u"ZIX"), u"zix");
  EXPECT_EQ(WideUpperCase(u""), u"");
}
