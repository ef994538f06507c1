/*
 * Exercises TZIXVariant, a typed value with a NULL state. The tests cover how it owns, borrows or
 * holds data inside itself, how setters convert into a type already fixed, its arithmetic and
 * comparison under its NULL rules, its stream form and its conversion to and from Variant. Typed
 * builds a value that owns a copy of the bytes given, and many tests build operands with IntValue
 * and TextValue. Several tests bracket their work with MemoryManager.TotalMemAllocated() to show
 * that each owned block is freed exactly once and that borrowed buffers are never freed or
 * written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXConst.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXTypesRoutines.h"
#include "engine/values/ZIXUnaligned.h"
#include "engine/values/ZIXVariant.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/StreamTestSupport.h"

namespace {

// Passing true to SetData makes the value copy the bytes, so the result owns its data and the
// caller's buffer may go out of scope.
TZIXVariant Typed(TZIXBaseFieldType type, const void* data, int32_t size) {
  TZIXVariant variant;
  variant.SetData(const_cast<void*>(data), size, type, true);
  return variant;
}

}  // namespace

// A default value is untyped NULL: text getters return empty text, while a numeric read or
// CheckDataForNull raises 30016. Constructing with a type gives a NULL of that type.
TEST(TZIXVariant, ANewValueIsNull) {
  TZIXVariant value;
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.DataType(), bftUnknown);
  EXPECT_EQ(value.AsAnsiString(), "");
  EXPECT_EQ(value.AsWideString(), u"");
  EXPECT_EQ(NativeErrorOf([&] { value.AsInteger(); }), 30016);
  EXPECT_EQ(NativeErrorOf([&] { value.CheckDataForNull(); }), 30016);
  EXPECT_EQ(TZIXVariant(bftDate).DataType(), bftDate);
}

// Setting empty text leaves a value NULL: an untyped value takes bftVarchar, and a typed one keeps
// its type.
TEST(TZIXVariant, EmptyTextLeavesTheValueNull) {
  TZIXVariant untyped;
  untyped.SetAsAnsiString("");
  EXPECT_TRUE(untyped.IsNull());
  EXPECT_EQ(untyped.DataType(), bftVarchar);
  TZIXVariant number = IntValue(5);
  number.SetAsAnsiString("");
  EXPECT_TRUE(number.IsNull());
  EXPECT_EQ(number.DataType(), bftSignedInt32);
}

TEST(TZIXVariant, ATypedValueConvertsWhatItIsGiven) {
  TZIXVariant text(bftVarchar);
  // Writes convert into the value's type: 5 becomes the text "5", two bytes with its terminator.
  text.SetAsInteger(5);
  EXPECT_EQ(text.DataType(), bftVarchar);
  EXPECT_EQ(text.AsAnsiString(), "5");
  EXPECT_EQ(text.DataSize(), 2);
  EXPECT_EQ(text.StrLen(), 1);
  TZIXVariant small(bftSignedInt8);
  // Text written to an 8-bit signed type wraps instead of failing: 300 - 256 = 44.
  small.SetAsAnsiString("300");
  EXPECT_EQ(small.AsShortint(), 44);
  TZIXVariant wide(bftWideVarchar);
  // 1.5 becomes three UTF-16 units plus a terminator: (3 + 1) * 2 = 8 bytes.
  wide.SetAsDouble(1.5);
  EXPECT_EQ(wide.AsWideString(), u"1.5");
  EXPECT_EQ(wide.StrLen(), 3);
  EXPECT_EQ(wide.DataSize(), 8);
  // A failed write leaves the value NULL with its type.
  TZIXVariant date(bftDate);
  EXPECT_EQ(NativeErrorOf([&] { date.SetAsAnsiString("not a date"); }), 30051);
  EXPECT_TRUE(date.IsNull());
  EXPECT_EQ(date.DataType(), bftDate);
}

TEST(TZIXVariant, EveryPropertyReadsBackWhatItWrote) {
  TZIXVariant value;
  value.SetAsExtended(2.75L);
  EXPECT_EQ(value.DataSize(), 10);
  EXPECT_EQ(value.AsExtended(), 2.75L);
  // Reading an extended as an integer truncates: 2.75 gives 2.
  EXPECT_EQ(value.AsInteger(), 2);
  value.SetAsExtended(-1.5L);  // the same type writes over its own buffer
  EXPECT_EQ(value.AsExtended(), -1.5L);
  TZIXVariant dateTime;
  // The day fraction 0.4375 becomes 0.4375 * 86400000 = 37800000 ms.
  dateTime.SetAsTDateTime(EncodeDate(2024, 1, 15) + 0.4375);
  EXPECT_EQ(dateTime.AsZIXDateTime().Date, 738900);
  EXPECT_EQ(dateTime.AsZIXDateTime().Time, 37800000);
  EXPECT_EQ(dateTime.AsTDate(), EncodeDate(2024, 1, 15));
  TZIXVariant truth;
  truth.SetAsBoolean(true);
  // True is stored as the 16-bit pattern -1 and prints as "True".
  EXPECT_EQ(LoadValue<int16_t>(truth.pData()), -1);
  EXPECT_EQ(truth.AsAnsiString(), "True");
  TZIXVariant unsignedValue;
  unsignedValue.SetAsCardinal(4294967295u);
  // The same 32-bit pattern reads as -1 when signed and as 4294967295 through the 64-bit read.
  EXPECT_EQ(unsignedValue.AsInteger(), -1);
  EXPECT_EQ(unsignedValue.AsInt64(), 4294967295LL);
  TZIXVariant huge;
  huge.SetAsDouble(1e19);
  // 1e19 does not fit a 32-bit integer, so the read raises 30051 instead of truncating; infinity
  // is refused already on write.
  EXPECT_EQ(NativeErrorOf([&] { huge.AsInteger(); }), 30051);
  EXPECT_THROW(huge.SetAsDouble(std::numeric_limits<double>::infinity()), EOverflow);
}

TEST(TZIXVariant, AssignSharesOrCopies) {
  TZIXVariant source = TextValue("shared");
  {
    TZIXVariant linked;
    // With false, the value links to the source's buffer instead of copying, and leaving the scope
    // must not free the source's data.
    linked.Assign(source, false);
    EXPECT_TRUE(linked.IsDataLinked());
    EXPECT_EQ(linked.pData(), source.pData());
    EXPECT_EQ(linked.AsAnsiString(), "shared");
  }
  EXPECT_EQ(source.AsAnsiString(), "shared");  // the borrowed buffer outlived the borrower
  TZIXVariant copy;
  copy.Assign(source, true);
  EXPECT_FALSE(copy.IsDataLinked());
  EXPECT_NE(copy.pData(), source.pData());
  TZIXVariant copied(source);  // a C++ copy owns its data too
  EXPECT_NE(copied.pData(), source.pData());
  EXPECT_EQ(copied.AsAnsiString(), "shared");
  // Moving leaves the moved-from value NULL.
  TZIXVariant moved(std::move(copied));
  EXPECT_EQ(moved.AsAnsiString(), "shared");
  EXPECT_TRUE(copied.IsNull());
}

// A copy takes the source's type, NULL state and bytes whatever the value
// held before: a borrowed buffer is let go (neither read nor written
// afterwards), an owned block freed, an earlier type forgotten.
TEST(TZIXVariant, ACopyReplacesWhatTheValueHeldBefore) {
  // Sixteen bytes fit inside the value, while longText needs a block. The sources thus cover
  // inline, block-held, empty, typed NULL and borrowed data, and the befores cover NULL, inline,
  // block-held and borrowed targets.
  const char sixteen[] = "fifteen letters";
  const std::string longText = "a text longer than the room in the value";
  int32_t borrowed = 41;
  const std::vector<std::function<TZIXVariant()>> befores = {
      [] { return TZIXVariant(); },
      [] { return IntValue(-7); },
      [&] { return TextValue(longText); },
      [&] {
        TZIXVariant linked;
        linked.SetData(&borrowed, 4, bftSignedInt32, false);
        return linked;
      },
  };
  const std::vector<std::function<TZIXVariant()>> sources = {
      [] { return IntValue(5); },
      [] { TZIXVariant value; value.SetAsInt64(-(int64_t(1) << 40)); return value; },
      [&] { return Typed(bftVarchar, sixteen, sizeof(sixteen)); },
      [] { return Typed(bftVarchar, "", 0); },
      [&] { return TextValue(longText); },
      [] { return TZIXVariant(bftSignedInt32); },
      [&] {
        TZIXVariant linked;
        linked.SetData(&borrowed, 4, bftSignedInt32, false);
        return linked;
      },
  };
  const int64_t memoryBefore = MemoryManager.TotalMemAllocated();
  for (size_t b = 0; b < befores.size(); ++b) {
    for (size_t s = 0; s < sources.size(); ++s) {
      SCOPED_TRACE(std::to_string(b) + "/" + std::to_string(s));
      // Reset so that each pair starts from the same borrowed contents.
      borrowed = 41;
      TZIXVariant value = befores[b]();
      TZIXVariant source = sources[s]();
      value.Assign(source, true);
      ASSERT_EQ(value.IsNull(), source.IsNull());
      EXPECT_EQ(value.DataType(), source.DataType());
      EXPECT_FALSE(value.IsDataLinked());
      if (source.IsNull()) continue;
      ASSERT_EQ(value.DataSize(), source.DataSize());
      EXPECT_NE(value.pData(), source.pData());
      EXPECT_EQ(std::memcmp(value.pData(), source.pData(), size_t(source.DataSize())), 0);
      // Neither the source's buffer nor the one borrowed before is shared.
      borrowed = 99;
      if (source.DataType() == bftSignedInt32) {
        EXPECT_EQ(value.AsInteger(), s == 0 ? 5 : 41);
      }
      // Writing the value must not reach the integer it borrowed before the copy.
      value.SetAsInteger(3);
      EXPECT_EQ(borrowed, 99);
    }
  }
  // Across all 4 * 7 = 28 pairs, every block allocated is freed again.
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), memoryBefore);
}

// Each integer type's extremes read back whole as 64-bit numbers, read
// at their own width (a wrong width would take a neighbour's bytes).
TEST(TZIXVariant, EveryIntegerTypeReadsWholeAsInt64) {
  struct Case {
    TZIXBaseFieldType Type;
    int64_t Low, High;
  };
  const Case cases[] = {
      {bftSignedInt8, INT8_MIN, INT8_MAX},       {bftUnsignedInt8, 0, UINT8_MAX},
      {bftSignedInt16, INT16_MIN, INT16_MAX},    {bftUnsignedInt16, 0, UINT16_MAX},
      {bftSignedInt32, INT32_MIN, INT32_MAX},    {bftUnsignedInt32, 0, UINT32_MAX},
      {bftSignedInt64, INT64_MIN, INT64_MAX},
  };
  for (const Case& c : cases) {
    for (int64_t expected : {c.Low, c.High}) {
      SCOPED_TRACE(BftToStr(c.Type) + " " + std::to_string(expected));
      // The value borrows bytes followed by bytes of all ones, which a read
      // wider than the type would take in.
      uint8_t bytes[16];
      std::memset(bytes, 0xFF, sizeof bytes);
      // With a declared size of 0, GetDataSizeInMemory gives the type's fixed width, so each value
      // borrows exactly its own bytes.
      const int32_t size = GetDataSizeInMemory(c.Type, 0);
      std::memcpy(bytes, &expected, size_t(size));  // little-endian: the low bytes
      TZIXVariant value;
      value.SetData(bytes, size, c.Type, false);
      // UINT8_MAX, for instance, is one 0xFF byte; a two-byte read would take the following 0xFF
      // too and give 65535.
      EXPECT_EQ(value.AsInt64(), expected);
    }
  }
}

// The shortcut for two integers of one type adds as Add does and takes no
// other pair: those are left as they were, for Add.
TEST(TZIXVariant, AddSameTypeIntegerTakesOnlyWholeIntegersOfOneType) {
  int32_t borrowed = 5;
  const auto int64Value = [](int64_t x) {
    TZIXVariant value;
    value.SetAsInt64(x);
    return value;
  };
  struct Case {
    const char* What;
    std::function<TZIXVariant()> Left, Right;
    bool Taken;
  };
  const Case cases[] = {
      {"int32 + int32", [] { return IntValue(INT32_MAX); }, [] { return IntValue(2); }, true},
      {"int64 + int64", [&] { return int64Value(int64_t(1) << 40); }, [&] { return int64Value(-3); }, true},
      {"int32 + int64", [] { return IntValue(1); }, [&] { return int64Value(2); }, false},
      {"NULL + int32", [] { return TZIXVariant(bftSignedInt32); }, [] { return IntValue(2); }, false},
      {"int32 + NULL", [] { return IntValue(1); }, [] { return TZIXVariant(bftSignedInt32); }, false},
      {"borrowed + int32",
       [&] {
         TZIXVariant value;
         value.SetData(&borrowed, 4, bftSignedInt32, false);
         return value;
       },
       [] { return IntValue(2); }, false},
      {"text + int32", [] { return TextValue("1"); }, [] { return IntValue(2); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Three fresh copies of the left operand: one for the shortcut, one for the general Add as
    // reference, and one to compare against when the shortcut declines.
    TZIXVariant shortcut = c.Left(), general = c.Left();
    const TZIXVariant right = c.Right();
    const TZIXVariant before = c.Left();
    // The return value says whether the shortcut did the work; a false return must leave the
    // operand as it was.
    EXPECT_EQ(shortcut.AddSameTypeInteger(right), c.Taken);
    if (!c.Taken) {
      EXPECT_EQ(shortcut.IsNull(), before.IsNull());
      EXPECT_EQ(shortcut.DataType(), before.DataType());
      if (!before.IsNull()) {
        EXPECT_EQ(shortcut.AsAnsiString(), before.AsAnsiString());
      }
      continue;
    }
    // When the shortcut is taken, its result must equal what Add produces, including the wrap of
    // INT32_MAX + 2.
    general.Add(right);
    EXPECT_EQ(shortcut.DataType(), general.DataType());
    EXPECT_EQ(shortcut.AsInt64(), general.AsInt64());
  }
  // The borrowed case is declined, so the caller's integer is never written.
  EXPECT_EQ(borrowed, 5);
}

TEST(TZIXVariant, OwnedDataIsFreedOnceAndBorrowedDataNever) {
  // Counting starts before the test's own 4-byte block, which must still be allocated at the end.
  const int64_t before = MemoryManager.TotalMemAllocated();
  ZIXMemoryBlock borrowed(4, true);
  {
    TZIXVariant owner = TextValue("owned text");
    TZIXVariant other;
    other.SetData(borrowed.Data(), 4, bftSignedInt32, false);
    // Moving an owned value into one that borrowed brings in the owned text without freeing the
    // borrowed block.
    other = std::move(owner);  // the borrowed buffer is let go, not freed
    EXPECT_FALSE(other.IsDataLinked());
    EXPECT_EQ(other.AsAnsiString(), "owned text");
    owner.SetData(borrowed.Data(), 4, bftSignedInt32, false);
    TZIXVariant linked(std::move(owner));
    EXPECT_TRUE(linked.IsDataLinked());
    EXPECT_EQ(linked.pData(), borrowed.Data());
    linked.SetAsInteger(7);  // writing into a borrowed value gives it data of its own
    EXPECT_FALSE(linked.IsDataLinked());
    EXPECT_EQ(linked.AsInteger(), 7);
    // The borrowed block still reads 0, so the write went to the value's own storage.
    EXPECT_EQ(LoadValue<int32_t>(borrowed.Data()), 0);
    // The 4-byte block plus the 11 bytes of "owned text" with its terminator; the integer written
    // into linked adds nothing.
    EXPECT_EQ(MemoryManager.TotalMemAllocated() - before, 4 + 11);
    other.Clear();
    // Clearing frees the text's block, leaving only the test's own block.
    EXPECT_EQ(MemoryManager.TotalMemAllocated() - before, 4);
  }
  EXPECT_EQ(MemoryManager.TotalMemAllocated() - before, 4);
  // The memory manager still knows the borrowed block at its full size, so nothing freed it.
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(borrowed.Data()), 4);
}

// An expression makes a value per row: numbers, dates and short texts are
// held in the value itself (no block of the memory manager), and such data
// goes with the value when it is moved, as a block would.
TEST(TZIXVariant, ShortDataIsHeldInTheValueAndMovesWithIt) {
  const char sixteen[] = "fifteen letters";  // 16 bytes with its terminator
  const char seventeen[] = "sixteen letters!";
  const int64_t before = MemoryManager.TotalMemAllocated();
  std::vector<TZIXVariant> values;
  values.push_back(IntValue(-7));
  values.emplace_back().SetAsExtended(2.5L);
  values.emplace_back().SetAsInt64(std::numeric_limits<int64_t>::min());
  values.push_back(Typed(bftVarchar, sixteen, sizeof(sixteen)));
  values.emplace_back().Assign(values[0], true);
  values.emplace_back().SetAsZIXDateTime(TZIXDateTime{20240115, 37800000});
  // None of the six values so far costs a block: two integers, an extended, a date-time, the
  // 16-byte text and the copy.
  EXPECT_EQ(MemoryManager.TotalMemAllocated() - before, 0);
  values.push_back(Typed(bftVarchar, seventeen, sizeof(seventeen)));
  // Seventeen bytes exceed the room inside the value, so exactly one block of that size is taken.
  EXPECT_EQ(MemoryManager.TotalMemAllocated() - before, int64_t(sizeof(seventeen)));
  // Shrinking reallocates the vector's storage, so each value moves and its inline data must
  // travel with it.
  values.shrink_to_fit();  // every value moves
  TZIXVariant moved = std::move(values[3]);
  EXPECT_TRUE(values[3].IsNull());
  values[3] = std::move(moved);
  values[4].SetAsInteger(8);  // a copy is a value of its own
  EXPECT_EQ(values[0].AsInteger(), -7);
  EXPECT_EQ(values[4].AsInteger(), 8);
  EXPECT_EQ(values[1].AsExtended(), 2.5L);
  EXPECT_EQ(values[2].AsInt64(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(values[3].AsAnsiString(), sixteen);
  EXPECT_EQ(values[5].AsZIXDateTime().Date, 20240115);
  EXPECT_EQ(values[6].AsAnsiString(), seventeen);
  // Replacing the long text with a 16-byte one frees its block, and the count returns to zero.
  values[6].SetData(const_cast<char*>(sixteen), sizeof(sixteen), bftVarchar, true);
  EXPECT_EQ(values[6].AsAnsiString(), sixteen);
  EXPECT_EQ(MemoryManager.TotalMemAllocated() - before, 0);
}

TEST(TZIXVariant, SetDataReusesAnOwnedBufferOfTheSameSize) {
  int32_t first = 1, second = 2;
  TZIXVariant value;
  value.SetData(&first, 4, bftSignedInt32, true);
  const void* buffer = value.pData();
  value.SetData(&second, 4, bftSignedInt32, true);
  // Copying data of the same size into an owned buffer reuses it, so the pointer does not change.
  EXPECT_EQ(value.pData(), buffer);
  EXPECT_EQ(value.AsInteger(), 2);
  // With false, the value points at the caller's variable, and a later change to it, such as first
  // = 9, shows through.
  value.SetData(&first, 4, bftSignedInt32, false);
  EXPECT_TRUE(value.IsDataLinked());
  EXPECT_EQ(value.pData(), &first);
  first = 9;
  EXPECT_EQ(value.AsInteger(), 9);
}

TEST(TZIXVariant, CopyDataToAddress) {
  char buffer[8] = {};
  // A NULL value copies nothing and returns false.
  EXPECT_FALSE(TZIXVariant(bftSignedInt32).CopyDataToAddress(buffer));
  // The room given, 2 bytes, is less than the 4 an integer needs, so the copy raises 20056 instead
  // of writing.
  EXPECT_EQ(NativeErrorOf([&] { IntValue(7).CopyDataToAddress(buffer, 2); }), 20056);
  EXPECT_TRUE(IntValue(7).CopyDataToAddress(buffer, 4));
  EXPECT_EQ(LoadValue<int32_t>(buffer), 7);
  char empty = 0;
  // An empty 8-bit text reports false, while an empty wide text reports true.
  EXPECT_FALSE(Typed(bftVarchar, &empty, 1).CopyDataToAddress(buffer));
  char16_t emptyWide = 0;
  EXPECT_TRUE(Typed(bftWideVarchar, &emptyWide, 2).CopyDataToAddress(buffer));
}

TEST(TZIXVariant, CastsInPlace) {
  TZIXVariant value = TextValue("12");
  // The text "12" is converted and stored as a two-byte integer.
  value.Cast(bftSignedInt16);
  EXPECT_EQ(value.DataType(), bftSignedInt16);
  EXPECT_EQ(value.DataSize(), 2);
  EXPECT_EQ(value.AsSmallint(), 12);
  TZIXVariant word = TextValue("abc");
  // A failed cast raises 30051 and keeps both type and data.
  EXPECT_EQ(NativeErrorOf([&] { word.Cast(bftSignedInt32); }), 30051);
  EXPECT_EQ(word.DataType(), bftVarchar);  // unchanged by the failure
  EXPECT_EQ(word.AsAnsiString(), "abc");
  word.SetDataType(bftSignedInt32);  // never fails: NULL of the new type instead
  EXPECT_TRUE(word.IsNull());
  EXPECT_EQ(word.DataType(), bftSignedInt32);
  TZIXVariant null(bftDate);
  // Casting a NULL only changes its type.
  null.Cast(bftVarchar);
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.DataType(), bftVarchar);

  char memo[3] = {'a', 'b', 'c'};
  TZIXVariant clob;
  // The borrowed memo has no terminator; casting to varchar copies it into an owned buffer of 3 +
  // 1 = 4 bytes and leaves the caller's bytes untouched.
  clob.SetData(memo, 3, bftClob, false);
  clob.Cast(bftVarchar);
  EXPECT_FALSE(clob.IsDataLinked());
  EXPECT_EQ(clob.DataSize(), 4);
  EXPECT_EQ(clob.AsAnsiString(), "abc");
  EXPECT_EQ(std::string(memo, 3), "abc");
}

TEST(TZIXVariant, AddFollowsTheNullRules) {
  // A NULL text plus a number takes the number and its type. Text plus a NULL keeps the text. A
  // number with a NULL operand on either side becomes NULL, and so does Mul by an untyped NULL.
  TZIXVariant text(bftVarchar);
  text.Add(IntValue(5));
  EXPECT_EQ(text.DataType(), bftSignedInt32);
  EXPECT_EQ(text.AsInteger(), 5);
  TZIXVariant ab = TextValue("ab");
  ab.Add(TZIXVariant(bftSignedInt32));
  EXPECT_EQ(ab.AsAnsiString(), "ab");
  TZIXVariant five = IntValue(5);
  five.Add(TZIXVariant(bftSignedInt32));
  EXPECT_TRUE(five.IsNull());
  TZIXVariant nullNumber(bftSignedInt32);
  nullNumber.Add(IntValue(1));
  EXPECT_TRUE(nullNumber.IsNull());
  TZIXVariant product = IntValue(3);
  product.Mul(TZIXVariant());
  EXPECT_TRUE(product.IsNull());
  // Text plus a number appends the number's text.
  ab.Add(IntValue(5));
  EXPECT_EQ(ab.AsAnsiString(), "ab5");
}

TEST(TZIXVariant, SameTypeIntegerArithmeticLeavesABorrowedBufferAlone) {
  // Operands of one integer type take a shorter way: it must still wrap,
  // check the division, allow an operand that is the value itself, and
  // never write into a buffer the value only borrows.
  int32_t stored = 41;
  TZIXVariant borrowed;
  borrowed.SetData(&stored, 4, bftSignedInt32, false);
  ASSERT_TRUE(borrowed.IsDataLinked());
  // The sum goes into storage the value owns, so the caller's 41 stays.
  borrowed.Add(IntValue(1));
  EXPECT_EQ(borrowed.AsInteger(), 42);
  EXPECT_EQ(stored, 41);
  TZIXVariant largest = IntValue(std::numeric_limits<int32_t>::max());
  // INT32_MAX + 1 wraps to INT32_MIN and keeps the type.
  largest.Add(IntValue(1));
  EXPECT_EQ(largest.DataType(), bftSignedInt32);
  EXPECT_EQ(largest.AsInteger(), std::numeric_limits<int32_t>::min());
  TZIXVariant twice = IntValue(21);
  // The operand is the value itself, so it must be read before the result overwrites it: 21 + 21 =
  // 42, then 42 * 42 = 1764.
  twice.Add(twice);
  EXPECT_EQ(twice.AsInteger(), 42);
  twice.Mul(twice);
  EXPECT_EQ(twice.AsInteger(), 1764);
  TZIXVariant wide;
  wide.SetAsInt64(int64_t(1) << 40);
  TZIXVariant three;
  three.SetAsInt64(3);
  wide.Mul(three);
  EXPECT_EQ(wide.AsInt64(), int64_t(3) << 40);
  TZIXVariant zero;
  zero.SetAsInt64(0);
  EXPECT_EQ(NativeErrorOf([&] { wide.Division(zero); }), 30128);
  // A failed division leaves the dividend unchanged.
  EXPECT_EQ(wide.AsInt64(), int64_t(3) << 40);
}

TEST(TZIXVariant, IntegerArithmeticWrapsAndDivisionIsChecked) {
  TZIXVariant small;
  small.SetAsShortint(100);
  TZIXVariant hundred;
  hundred.SetAsShortint(100);
  // 100 + 100 = 200 wraps in 8 bits to 200 - 256 = -56.
  small.Add(hundred);
  EXPECT_EQ(small.AsShortint(), -56);
  TZIXVariant word;
  word.SetAsWord(65535);
  TZIXVariant same;
  same.SetAsWord(65535);
  // 65535 * 65535 = 4294836225, which is 1 modulo 65536.
  word.Mul(same);
  EXPECT_EQ(word.AsWord(), 1);
  TZIXVariant big;
  big.SetAsInt64(std::numeric_limits<int64_t>::max());
  TZIXVariant one;
  one.SetAsInt64(1);
  big.Add(one);
  EXPECT_EQ(big.AsInt64(), std::numeric_limits<int64_t>::min());

  TZIXVariant seven = IntValue(7);
  try {
    seven.Division(IntValue(0));
    FAIL();
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.NativeError, 30128);
    EXPECT_EQ(error.Message(), "Division error: Division by zero - Native error: 30128");
  }
  TZIXVariant negative = IntValue(-7);
  // Integer division truncates toward zero: -7 / 2 = -3.
  negative.Division(IntValue(2));
  EXPECT_EQ(negative.AsInteger(), -3);
  TZIXVariant smallest = IntValue(std::numeric_limits<int32_t>::min());
  // INT32_MIN / -1 has no 32-bit result, so it raises the division error 30128 like division by
  // zero; the same holds at 8 bits for -128 / -1.
  EXPECT_EQ(NativeErrorOf([&] { smallest.Division(IntValue(-1)); }), 30128);
  TZIXVariant minShort;
  minShort.SetAsShortint(-128);
  TZIXVariant minusOne;
  minusOne.SetAsShortint(-1);
  EXPECT_EQ(NativeErrorOf([&] { minShort.Division(minusOne); }), 30128);
  // Mixed operands meet in their common type.
  TZIXVariant byte;
  byte.SetAsByte(200);
  TZIXVariant signedByte;
  signedByte.SetAsShortint(-100);
  // An unsigned byte and a signed byte meet in a 16-bit signed type: 200 + (-100) = 100.
  byte.Add(signedByte);
  EXPECT_EQ(byte.DataType(), bftSignedInt16);
  EXPECT_EQ(byte.AsSmallint(), 100);
}

TEST(TZIXVariant, FloatArithmeticNeverStoresNaNOrInfinity) {
  TZIXVariant value;
  value.SetAsDouble(1e308);
  TZIXVariant ten;
  ten.SetAsDouble(10);
  // 1e308 * 10 overflows a double, and the throw leaves the operand at 1e308.
  EXPECT_THROW(value.Mul(ten), EOverflow);
  EXPECT_EQ(value.AsDouble(), 1e308);
  TZIXVariant zero;
  zero.SetAsDouble(0);
  EXPECT_EQ(NativeErrorOf([&] { value.Division(zero); }), 30128);
  TZIXVariant nothing;
  nothing.SetAsDouble(0);
  // Division by zero raises 30128 even when the dividend is 0, so no NaN is stored.
  EXPECT_EQ(NativeErrorOf([&] { nothing.Division(zero); }), 30128);
  TZIXVariant money;
  money.SetAsCurrency(2.5);
  // Currency plus an integer stays currency: 2.5 + 1 = 3.5.
  money.Add(IntValue(1));
  EXPECT_EQ(money.DataType(), bftCurrency);
  EXPECT_EQ(money.AsCurrency(), 3.5);
  TZIXVariant half;
  half.SetAsSingle(0.5f);
  // A single divided by an integer stays single: 0.5 / 4 = 0.125.
  half.Division(IntValue(4));
  EXPECT_EQ(half.AsSingle(), 0.125f);
}

TEST(TZIXVariant, DateTimeArithmeticCarriesWholeDays) {
  TZIXVariant late;
  late.SetAsZIXDateTime({10, 23 * 3600000});
  TZIXVariant early;
  early.SetAsZIXDateTime({1, 2 * 3600000});
  // The times add to 25 hours, and the whole day carries: the date becomes 10 + 1 + 1 = 12 and the
  // time 1 hour, 3600000 ms.
  late.Add(early);
  EXPECT_EQ(late.AsZIXDateTime().Date, 12);
  EXPECT_EQ(late.AsZIXDateTime().Time, 3600000);
  TZIXVariant date;
  date.SetAsZIXDate(738900);
  // An integer added to a date counts days and keeps bftDate: 738900 + 5 = 738905.
  date.Add(IntValue(5));
  EXPECT_EQ(date.DataType(), bftDate);
  EXPECT_EQ(date.AsZIXDate(), 738905);
  TZIXVariant noTime;
  noTime.SetAsZIXDateTime({10, 0});
  // The time parts divide too: a divisor without a time divides by zero.
  EXPECT_EQ(NativeErrorOf([&] { early.Division(noTime); }), 30128);
}

TEST(TZIXVariant, OperatorsWithoutMeaningForTheType) {
  TZIXVariant text = TextValue("ab");
  // Text has no meaning for Mul (30126) or Division (30127), though it accepts Add.
  EXPECT_EQ(NativeErrorOf([&] { text.Mul(TextValue("c")); }), 30126);
  try {
    text.Division(TextValue("c"));
    FAIL();
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.NativeError, 30127);
    EXPECT_EQ(error.Message(), "Not numeric argument in numeric operator '/' - Native error: 30127");
  }
  char bytes[2] = {1, 0};
  TZIXVariant blob = Typed(bftBlob, bytes, 2);
  // A blob refuses even Add, with 30052.
  EXPECT_EQ(NativeErrorOf([&] { blob.Add(IntValue(1)); }), 30052);
  TZIXVariant truth;
  truth.SetAsBoolean(false);
  TZIXVariant yes;
  yes.SetAsBoolean(true);
  truth.Mul(yes);  // Logical operators are all OR
  EXPECT_TRUE(truth.AsBoolean());
}

TEST(TZIXVariant, InvertValue) {
  TZIXVariant byte;
  byte.SetAsByte(5);
  byte.InvertValue();
  // Unsigned types negate modulo their width: 256 - 5 = 251, 65536 - 5 = 65531 and 4294967296 - 5
  // = 4294967291.
  EXPECT_EQ(byte.AsByte(), 251);
  TZIXVariant word;
  word.SetAsWord(5);
  word.InvertValue();
  EXPECT_EQ(word.AsWord(), 65531);
  TZIXVariant cardinal;
  cardinal.SetAsCardinal(5);
  cardinal.InvertValue();
  EXPECT_EQ(cardinal.AsCardinal(), 4294967291u);
  TZIXVariant smallest;
  smallest.SetAsShortint(-128);
  smallest.InvertValue();
  // -128 negated wraps back to -128 at 8 bits, while INT32_MIN below throws EIntOverflow.
  EXPECT_EQ(smallest.AsShortint(), -128);
  TZIXVariant truth;
  truth.SetAsBoolean(true);
  truth.InvertValue();
  EXPECT_FALSE(truth.AsBoolean());
  TZIXVariant money;
  money.SetAsCurrency(2.5);
  money.InvertValue();
  EXPECT_EQ(money.AsCurrency(), -2.5);
  TZIXVariant time;
  time.SetAsZIXTime(1000);
  // A time cannot be negated and raises 30123.
  EXPECT_EQ(NativeErrorOf([&] { time.InvertValue(); }), 30123);
  TZIXVariant minimum = IntValue(std::numeric_limits<int32_t>::min());
  EXPECT_THROW(minimum.InvertValue(), EIntOverflow);
  TZIXVariant noDate;
  noDate.SetAsZIXDate(DATE_IS_NULL);
  EXPECT_THROW(noDate.InvertValue(), EIntOverflow);
  TZIXVariant null(bftSignedInt32);
  // Negating a NULL leaves it NULL without error.
  null.InvertValue();
  EXPECT_TRUE(null.IsNull());
}

TEST(TZIXVariant, CompareInBothNullLogics) {
  TZIXVariant null(bftSignedInt32);
  // With true, NULLs yield cmprLeftNull or cmprBothNull. With false, a NULL sorts below any value,
  // and two NULLs are equal even when one is untyped.
  EXPECT_EQ(null.Compare(IntValue(1), true), cmprLeftNull);
  EXPECT_EQ(null.Compare(IntValue(1), false), cmprLower);
  EXPECT_EQ(IntValue(1).Compare(null, false), cmprGreater);
  EXPECT_EQ(null.Compare(TZIXVariant(), false), cmprEqual);
  EXPECT_EQ(null.Compare(TZIXVariant(), true), cmprBothNull);
  // With the fourth argument true, "abc" and "ab" compare equal; by default the longer text is
  // greater.
  EXPECT_EQ(TextValue("abc").Compare(TextValue("ab"), false, false, true), cmprEqual);
  EXPECT_EQ(TextValue("abc").Compare(TextValue("ab")), cmprGreater);
  // The third argument true makes "ABC" equal "abc".
  EXPECT_EQ(TextValue("ABC").Compare(TextValue("abc"), false, true), cmprEqual);
  EXPECT_EQ(TextValue("10").Compare(IntValue(9)), cmprLower);
  TZIXVariant date;
  date.SetAsZIXDate(738900);
  // The text is taken as a date, so it equals the day number 738900.
  EXPECT_EQ(date.Compare(TextValue("2024-01-15")), cmprEqual);
}

TEST(TZIXVariant, WideTextThatFitsBecomes8BitText) {
  TZIXVariant plain;
  plain.SetAsWideString(u"abc");
  // Reduction changes the type to bftVarchar only when every character converts; otherwise the
  // value stays bftWideVarchar.
  plain.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(plain.DataType(), bftVarchar);
  EXPECT_EQ(plain.AsAnsiString(), "abc");
  TZIXVariant persian;
  persian.SetAsWideString(u"\u0633\u0644\u0627\u0645");  // salam: every letter is in the code page
  persian.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(persian.DataType(), bftVarchar);
  // The 8-bit bytes convert back to the same UTF-16 text.
  EXPECT_EQ(AnsiToWide(persian.AsAnsiString()), u"\u0633\u0644\u0627\u0645");
  TZIXVariant yeh;
  yeh.SetAsWideString(u"\u06CC");  // the Persian yeh is not
  yeh.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(yeh.DataType(), bftWideVarchar);
  TZIXVariant chinese;
  chinese.SetAsWideString(u"\u4E2D");
  chinese.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(chinese.DataType(), bftWideVarchar);
}

TEST(TZIXVariant, ATextReadInPlaceIsTheTextSetAsAString) {
  // The reader receives the value's character buffer, copies its text into it and returns the
  // number of characters it wrote.
  const auto reading = [](std::u16string text) {
    return [text](void* characters) {
      if (!text.empty()) std::memcpy(characters, text.data(), text.size() * 2);
      return int64_t(text.size());
    };
  };
  const struct {
    const char* Name;
    TZIXBaseFieldType Type;
    int64_t Length;
    std::u16string Written;
  } cases[] = {
      {"untyped", bftUnknown, 3, u"abc"},
      {"room to spare", bftWideVarchar, 10, u"abc"},
      {"a zero inside", bftWideVarchar, 5, std::u16string(u"ab\0cd", 5)},
      {"empty", bftWideVarchar, 0, u""},
      {"8-bit text converts", bftVarchar, 3, u"abc"},
      {"a number converts", bftSignedInt32, 2, u"42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case sets the same text with SetAsWideString on a value of the same starting type, and
    // reading in place must give the same result; the length is the room offered, which may exceed
    // the text.
    TZIXVariant set(c.Type), read(c.Type);
    set.SetAsWideString(c.Written);
    read.ReadAsWideString(c.Length, reading(c.Written));
    EXPECT_EQ(read.DataType(), set.DataType());
    EXPECT_EQ(read.IsNull(), set.IsNull());
    EXPECT_EQ(read.DataSize(), set.DataSize());
    if (!set.IsNull()) {
      EXPECT_EQ(read.AsWideString(), set.AsWideString());
    }
  }
  // A reader that claims more than the room is held to the room.
  TZIXVariant clamped;
  // The reader writes two characters but claims nine, and only the two-character room is kept.
  clamped.ReadAsWideString(2, [](void* characters) {
    std::memcpy(characters, u"xy", 4);
    return int64_t(9);
  });
  EXPECT_EQ(clamped.AsWideString(), u"xy");
}

TEST(TZIXVariant, StreamFormBytes) {
  // Exact bytes pin the stream form of a NULL, an integer and a text, so any change to the layout
  // fails here.
  EXPECT_EQ(StreamBytes(TZIXVariant(bftSignedInt32)), (std::vector<uint8_t>{0x07, 0xFF}));
  EXPECT_EQ(StreamBytes(IntValue(1)), (std::vector<uint8_t>{0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(StreamBytes(TextValue("ab")), (std::vector<uint8_t>{0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 0x00}));
}

TEST(TZIXVariant, StreamFormRoundTripsEveryType) {
  std::vector<TZIXVariant> values;
  // Each value owns a copy of its bytes, so later changes to the locals do not reach it.
  auto add = [&](TZIXBaseFieldType type, const void* data, int32_t size) { values.push_back(Typed(type, data, size)); };
  const char text[] = "text";
  const char16_t wide[] = u"\u06A9\u062A\u0627\u0628";
  int8_t i8 = -5;
  int16_t i16 = -300;
  int32_t i32 = 738900;
  int64_t i64 = -5000000000LL;
  uint8_t u8 = 250;
  uint16_t u16 = 65000;
  uint32_t u32 = 4000000000u;
  float single = 1.5f;
  double number = -2.25;
  char extended[10];
  StoreExtended(extended, 3.125L);
  TZIXDateTime stamp{738900, 37800000};
  const char blob[] = {1, 2, 0, 3, 0};
  int16_t logical = -1;
  double money = 12.5;
  const char bytes[] = {9, 8, 0};
  add(bftChar, text, 5);
  add(bftVarchar, text, 5);
  add(bftWideChar, wide, 10);
  add(bftWideVarchar, wide, 10);
  add(bftSignedInt8, &i8, 1);
  add(bftSignedInt16, &i16, 2);
  add(bftSignedInt32, &i32, 4);
  add(bftSignedInt64, &i64, 8);
  add(bftUnsignedInt8, &u8, 1);
  add(bftUnsignedInt16, &u16, 2);
  add(bftUnsignedInt32, &u32, 4);
  add(bftSingle, &single, 4);
  add(bftDouble, &number, 8);
  add(bftExtended, extended, 10);
  add(bftDate, &i32, 4);
  add(bftTime, &stamp.Time, 4);
  add(bftDateTime, &stamp, 8);
  add(bftBlob, blob, 5);
  add(bftClob, text, 4);
  // The clobs take their characters without a terminator: four letters, and four UTF-16 units as 8
  // bytes.
  add(bftWideClob, wide, 8);
  add(bftLogical, &logical, 2);
  add(bftCurrency, &money, 8);
  add(bftBytes, bytes, 3);
  // Varbytes takes only the first two of the three bytes.
  add(bftVarBytes, bytes, 2);
  // A NULL of every base type follows the values that hold data.
  for (int type = 0; type < ZIXBaseFieldTypeCount; ++type) values.push_back(TZIXVariant(TZIXBaseFieldType(type)));

  TZIXMemoryStream stream;
  for (const TZIXVariant& value : values) value.SaveToStream(stream);
  stream.SetPosition(0);
  for (const TZIXVariant& value : values) {
    // Each load starts from a NULL integer, so a loaded type other than bftSignedInt32 shows that
    // the load replaced the type.
    TZIXVariant loaded(bftSignedInt32);
    loaded.LoadFromStream(stream);
    SCOPED_TRACE(BftToStr(value.DataType()));
    EXPECT_EQ(loaded.DataType(), value.DataType());
    EXPECT_EQ(loaded.IsNull(), value.IsNull());
    EXPECT_EQ(loaded.DataSize(), value.DataSize());
    // Loaded data is owned, never borrowed from the stream.
    EXPECT_FALSE(loaded.IsDataLinked());
    if (!value.IsNull()) {
      EXPECT_EQ(std::memcmp(loaded.pData(), value.pData(), size_t(value.DataSize())), 0);
    }
  }
  // Reading everything back ends exactly at the stream's end, so no form is read short or long.
  EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(TZIXVariant, LoadingRefusesDamagedStreamForms) {
  // LoadError gives the native error raised while loading the bytes, or 0 when the load succeeds.
  EXPECT_EQ(LoadError<TZIXVariant>({}), 10183);
  EXPECT_EQ(LoadError<TZIXVariant>({0x07}), 10184);
  EXPECT_EQ(LoadError<TZIXVariant>({0x07, 0x00, 0x04, 0x00}), 10185);
  EXPECT_EQ(LoadError<TZIXVariant>({0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01}), 10185);  // more data promised than there is
  EXPECT_EQ(LoadError<TZIXVariant>({200, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01}), 10183);   // no such type
  EXPECT_EQ(LoadError<TZIXVariant>({0x07, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00}), 10185);  // INTEGER of 2 bytes
  EXPECT_EQ(LoadError<TZIXVariant>({0x03, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}), 10185);         // a size far past the end
  EXPECT_EQ(LoadError<TZIXVariant>({0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}), 10185);         // a negative size
  EXPECT_EQ(LoadError<TZIXVariant>({0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 'a', 'b'}), 10186);    // text without its zero
  EXPECT_EQ(LoadError<TZIXVariant>({0x04, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 0, 0}), 10186);   // half a wide character
  EXPECT_EQ(LoadError<TZIXVariant>({0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01}), 10185);        // data for an untyped value
  // These two inputs are the stream forms of a NULL integer and of IntValue(1), pinned above, so
  // they load without error.
  EXPECT_EQ(LoadError<TZIXVariant>({0x07, 0xFF}), 0);
  EXPECT_EQ(LoadError<TZIXVariant>({0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}), 0);
}

TEST(TZIXVariant, VariantForms) {
  TZIXVariant money;
  money.SetAsCurrency(2.5);
  // Currency comes out as a double Variant.
  EXPECT_EQ(money.AsVariant(), Variant(2.5));
  EXPECT_EQ(IntValue(7).AsVariant(), Variant(int32_t(7)));
  EXPECT_EQ(TZIXVariant(bftSignedInt32).AsVariant(), Variant::Null());
  EXPECT_EQ(TextValue("ab").AsVariant(), Variant(std::string("ab")));
  TZIXVariant date;
  date.SetAsZIXDate(738900);
  EXPECT_EQ(date.AsVariant(), Variant::FromDateTime(EncodeDate(2024, 1, 15)));
  const char blob[] = {'x', 'y', 0};
  // The blob's three bytes come back as the two-letter string.
  EXPECT_EQ(Typed(bftBlob, blob, 3).AsVariant(), Variant(std::string("xy")));
  try {
    // A memo has no Variant form and raises 30114, naming MEMO.
    Typed(bftClob, "abc", 3).AsVariant();
    FAIL();
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.NativeError, 30114);
    EXPECT_EQ(error.Message(), "Unsupported Variant Type MEMO - Native error: 30114");
  }

  TZIXVariant value;
  // An array Variant is refused with 30113.
  EXPECT_EQ(NativeErrorOf([&] { value.SetAsVariant(Variant::Array({Variant(1)})); }), 30113);
  // A 16-bit integer Variant gives bftSignedInt16.
  value.SetAsVariant(Variant(int16_t(-3)));
  EXPECT_EQ(value.DataType(), bftSignedInt16);
  value.SetAsVariant(Variant::Null());
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.DataType(), bftSignedInt16);  // Null keeps the type
  TZIXVariant wide;
  // A wide string Variant becomes bftWideVarchar, and a narrow one bftVarchar.
  wide.SetAsVariant(Variant(u"\u06A9"));
  EXPECT_EQ(wide.DataType(), bftWideVarchar);
  TZIXVariant narrow;
  narrow.SetAsVariant(Variant("abc"));
  EXPECT_EQ(narrow.DataType(), bftVarchar);
  TZIXVariant when;
  // A date-time Variant keeps its half day as 43200000 ms.
  when.SetAsVariant(Variant::FromDateTime(EncodeDate(2024, 1, 15) + 0.5));
  EXPECT_EQ(when.DataType(), bftDateTime);
  EXPECT_EQ(when.AsZIXDateTime().Time, 43200000);
  TZIXVariant amount;
  // Currency holds the amount scaled by 10000: 12345 / 10000 = 1.2345.
  amount.SetAsVariant(Variant(Currency{12345}));
  EXPECT_EQ(amount.DataType(), bftCurrency);
  EXPECT_EQ(amount.AsCurrency(), 1.2345);
}
