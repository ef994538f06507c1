// The ISO readers and the conversion rules that depend on the user's
// format settings or on the exact text.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "engine/values/ZIXConst.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXUnaligned.h"
#include "engine/values/ZIXVariant.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FormatSettings.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

// Default settings except for a comma as the decimal separator. The tests use it to show which
// conversions follow the user's separator and which always read a dot.
FormatSettings CommaDecimals() {
  FormatSettings settings;
  settings.DecimalSeparator = u',';
  return settings;
}

// Converts text to type `to` through a new buffer and reads the result back as T. The size passed
// counts the terminating zero, so "1.5" goes in as 4 bytes.
template <typename T>
T CastText(const std::string& text, TZIXBaseFieldType to) {
  ZIXMemoryBlock block = CastToNewBuffer(text.c_str(), int32_t(text.size() + 1), bftVarchar, to);
  return LoadValue<T>(block.Data());
}

// Converts a value of type `from` to 8-bit text. It checks that the reported size is the text's
// length plus its terminating zero: "1,5" reports 4.
template <typename T>
std::string CastToText(T value, TZIXBaseFieldType from) {
  int32_t size;
  ZIXMemoryBlock block = CastToNewBuffer(&value, sizeof(T), from, bftVarchar, size);
  EXPECT_EQ(size_t(size), std::strlen(reinterpret_cast<char*>(block.Data())) + 1);
  return LoadAnsiText(block.Data());
}

// Returns the native error code raised when text passed with a size of -1 fails to convert.
int32_t CastTextError(const std::string& text, TZIXBaseFieldType to) {
  return NativeErrorOf([&] { CastToNewBuffer(text.c_str(), -1, bftVarchar, to); });
}

}  // namespace

// Reads exactly the requested number of digits from a 1-based position and moves the position past
// them. Four digits followed by another digit instead of a separator are refused.
TEST(ISOForms, NumericPartsAndTheirPositions) {
  uint16_t value = 0;
  int32_t pos = 1;
  EXPECT_TRUE(ExtractNumericPart("2024-01", 4, value, pos));
  EXPECT_EQ(value, 2024);
  EXPECT_EQ(pos, 6);  // past the digits and the separator
  EXPECT_TRUE(ExtractNumericPart("2024-01", 2, value, pos));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(pos, 9);  // past the end
  pos = 1;
  EXPECT_FALSE(ExtractNumericPart("20240115", 4, value, pos));
}

// Any of '-', '/' or '.' separates the parts, and one trailing character is tolerated. Two
// trailing blanks, a missing separator, a two-digit year, a one-digit month, empty text or a text
// without a day are not ISO and give false. The right shape with month 13 throws instead.
TEST(ISOForms, ShapesThatAreAndAreNotISO) {
  TDateTime date;
  for (const char* text : {"2024-01-15", "2024/01/15", "2024.01.15", "2024-01-15x", "2024-01-15 "}) {
    ASSERT_TRUE(ISODateStrToDate(text, date)) << text;
    EXPECT_EQ(date, EncodeDate(2024, 1, 15)) << text;
  }
  for (const char* text : {"2024-01-15  ", "20240115", "24-01-15", "2024-1-15", "", "2024-01"})
    EXPECT_FALSE(ISODateStrToDate(text, date)) << text;
  EXPECT_THROW(ISODateStrToDate("2024-13-01", date), EConvertError);

  TDateTime time;
  ASSERT_TRUE(ISOTimeStrToTime("10:30:15", time));
  EXPECT_EQ(time, EncodeTime(10, 30, 15, 0));
  // Hours, minutes and seconds are all required, and an hour of 24 throws rather than returning
  // false.
  EXPECT_FALSE(ISOTimeStrToTime("10:30", time));
  EXPECT_THROW(ISOTimeStrToTime("24:00:00", time), EConvertError);

  TDateTime stamp;
  ASSERT_TRUE(ISOTimeStampStrToDateTime("2024-01-15 10:30:00", stamp));
  EXPECT_EQ(stamp, EncodeDate(2024, 1, 15) + EncodeTime(10, 30, 0, 0));
  ASSERT_TRUE(ISOTimeStampStrToDateTime("1899-12-29T06:00:00", stamp));
  EXPECT_EQ(stamp, -1.25);  // the time still counts forward within its day
  // A timestamp needs its time part; a date alone is refused.
  EXPECT_FALSE(ISOTimeStampStrToDateTime("2024-01-15", stamp));
}

// 738900 is the value the cast gives for 2024-01-15, and a time in the text is dropped for a date
// target. 37800000 is 10:30 in milliseconds (10.5 × 3600000); 37815000 adds the 15 seconds.
TEST(ValueConversion, ISODatesComeBeforeTheUserFormat) {
  EXPECT_EQ(CastText<int32_t>("2024-01-15", bftDate), 738900);
  EXPECT_EQ(CastText<int32_t>("2024-01-15 10:30:00", bftDate), 738900);
  auto stamp = CastText<TZIXDateTime>("2024-01-15 10:30:00", bftDateTime);
  EXPECT_EQ(stamp.Date, 738900);
  EXPECT_EQ(stamp.Time, 37800000);
  EXPECT_EQ(CastText<int32_t>("10:30:15", bftTime), 37815000);

  // Text the ISO reader refuses, with no user format able to read it, fails the cast with 30051.
  EXPECT_EQ(CastTextError("2024-01-15  ", bftDate), 30051);
  FormatSettings dashes;
  dashes.DateSeparator = u'-';
  dashes.ShortDateFormat = u"yyyy-mm-dd";
  // For the rest of the test the user's short date format is yyyy-mm-dd with dashes.
  ScopedFormatSettings scope(dashes);
  // Two blanks end the ISO form; the user's format then reads the text.
  EXPECT_EQ(CastText<int32_t>("2024-01-15  ", bftDate), 738900);
  // The right shape with an impossible month fails in the ISO reader.
  EXPECT_EQ(CastTextError("2024-13-01", bftDate), 30051);
  // One trailing blank still has the ISO shape, so this text too reaches the ISO reader and fails
  // there.
  EXPECT_EQ(CastTextError("2024-13-01 ", bftDate), 30051);
}

// With a comma as the user's separator, text read into double, single and extended still takes
// only a dot, and the comma form fails.
TEST(ValueConversion, FloatTextAlwaysReadsADot) {
  ScopedFormatSettings scope(CommaDecimals());
  EXPECT_EQ(CastText<double>("1.5", bftDouble), 1.5);
  EXPECT_EQ(CastText<float>("1.5", bftSingle), 1.5f);
  // Extended values are read back with LoadExtended rather than LoadValue.
  EXPECT_EQ(LoadExtended(CastToNewBuffer("-2.25", -1, bftVarchar, bftExtended).Data()), -2.25L);
  EXPECT_EQ(CastTextError("1,5", bftDouble), 30051);
  // Output and currency follow the user's separator.
  EXPECT_EQ(CastToText(1.5, bftDouble), "1,5");
  EXPECT_EQ(CastToText(2.5, bftCurrency), "2,5");
  // Currency text follows the user's separator both ways, so here "2,5" is read and "2.5" is
  // refused.
  EXPECT_EQ(CastText<double>("2,5", bftCurrency), 2.5);
  EXPECT_EQ(CastTextError("2.5", bftCurrency), 30051);
  // Inside the scope the defaults themselves report the comma.
  EXPECT_EQ(DefaultFormatSettings().DecimalSeparator, u',');
}

// Only "true" in any letter case, or "1", gives true, stored as -1. Anything else gives 0 instead
// of an error, even " true" with a leading blank.
TEST(ValueConversion, LogicalTextIsOneOrTrueExactly) {
  EXPECT_EQ(CastText<int16_t>("True", bftLogical), -1);
  EXPECT_EQ(CastText<int16_t>("TRUE", bftLogical), -1);
  EXPECT_EQ(CastText<int16_t>("1", bftLogical), -1);
  EXPECT_EQ(CastText<int16_t>(" true", bftLogical), 0);
  EXPECT_EQ(CastText<int16_t>("yes", bftLogical), 0);
}

// Narrowing keeps the low bits: 300 is 0x12C, and its low byte 0x2C is 44. -1 becomes 4294967295
// as uint32. Doubles truncate toward zero (2.9 to 2, -2.9 to -2). Only a value beyond the int32
// range, such as 1e19, fails with 30051.
TEST(ValueConversion, IntegersTruncateWithoutARangeCheck) {
  EXPECT_EQ(CastText<int8_t>("300", bftSignedInt8), 44);
  EXPECT_EQ(CastText<uint32_t>("-1", bftUnsignedInt32), 4294967295u);
  int32_t three = 300;
  EXPECT_EQ(LoadValue<int8_t>(CastToNewBuffer(&three, 4, bftSignedInt32, bftSignedInt8).Data()), 44);
  int16_t minusOne = -1;
  EXPECT_EQ(LoadValue<uint32_t>(CastToNewBuffer(&minusOne, 2, bftSignedInt16, bftUnsignedInt32).Data()),
            4294967295u);
  for (double value : {2.9, -2.9}) {
    int32_t result = LoadValue<int32_t>(CastToNewBuffer(&value, 8, bftDouble, bftSignedInt32).Data());
    EXPECT_EQ(result, value > 0 ? 2 : -2);
  }
  double huge = 1e19;
  EXPECT_EQ(NativeErrorOf([&] { CastToNewBuffer(&huge, 8, bftDouble, bftSignedInt32); }), 30051);
}

// Day 2 plus 43200000 ms, half of 86400000, reads as 2.5 in every numeric type. A NULL date gives
// empty text and false. 1.75 back into a DateTime is day 1 and 0.75 × 86400000 = 64800000 ms.
TEST(ValueConversion, DateTimeToNumbers) {
  TZIXDateTime value{2, 43200000};
  EXPECT_EQ(LoadValue<double>(CastToNewBuffer(&value, 8, bftDateTime, bftDouble).Data()), 2.5);
  EXPECT_EQ(LoadValue<float>(CastToNewBuffer(&value, 8, bftDateTime, bftSingle).Data()), 2.5f);
  EXPECT_EQ(LoadExtended(CastToNewBuffer(&value, 8, bftDateTime, bftExtended).Data()), 2.5L);
  EXPECT_EQ(LoadValue<double>(CastToNewBuffer(&value, 8, bftDateTime, bftCurrency).Data()), 2.5);
  TZIXDateTime noDate{DATE_IS_NULL, 0};
  EXPECT_EQ(CastToText(noDate, bftDateTime), "");
  EXPECT_EQ(LoadValue<int16_t>(CastToNewBuffer(&noDate, 8, bftDateTime, bftLogical).Data()), 0);
  double number = 1.75;
  auto fromDouble = LoadValue<TZIXDateTime>(CastToNewBuffer(&number, 8, bftDouble, bftDateTime).Data());
  EXPECT_EQ(fromDouble.Date, 1);
  EXPECT_EQ(fromDouble.Time, 64800000);
}

// A date uses ShortDateFormat and a time LongTimeFormat. A DateTime joins both with a blank, and a
// time of zero leaves only the date.
TEST(ValueConversion, DatesAsTextFollowTheUserFormats) {
  FormatSettings settings;
  settings.ShortDateFormat = u"dd.mm.yyyy";
  settings.LongTimeFormat = u"hh-nn";
  ScopedFormatSettings scope(settings);
  EXPECT_EQ(CastToText(int32_t(738900), bftDate), "15.01.2024");
  EXPECT_EQ(CastToText(int32_t(37800000), bftTime), "10-30");
  EXPECT_EQ(CastToText(TZIXDateTime{738900, 37800000}, bftDateTime), "15.01.2024 10-30");
  EXPECT_EQ(CastToText(TZIXDateTime{738900, 0}, bftDateTime), "15.01.2024");
}

// The message names both engine type names and ends with the code. Unparsable text to integer
// gives 30051, while logical to date gives 30052.
TEST(ValueConversion, ErrorsNameBothTypes) {
  try {
    CastToNewBuffer("abc", -1, bftVarchar, bftSignedInt32);
    FAIL();
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.NativeError, 30051);
    EXPECT_EQ(error.Message(), "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051");
  }
  int16_t truth = -1;
  try {
    CastToNewBuffer(&truth, 2, bftLogical, bftDate);
    FAIL();
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.NativeError, 30052);
    EXPECT_EQ(error.Message(), "Cannot cast from 'LOGICAL' to 'DATE' - Native error: 30052");
  }
}

// A clob is read for exactly the given size: 3 bytes of "abcdef" give "abc", reported as 4 with
// its zero. Without a size (-1) it fails with 30052. A clob to int64 of these ten bytes fails with
// 30051, while the same text as an 11-byte varchar gives 5000000000.
TEST(ValueConversion, ClobsNeedTheirSizeToBecome8BitText) {
  int32_t size = 0;
  ZIXMemoryBlock text = CastToNewBuffer("abcdef", 3, bftClob, bftVarchar, size);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(LoadAnsiText(text.Data()), "abc");
  EXPECT_EQ(NativeErrorOf([] { CastToNewBuffer("abc", -1, bftClob, bftVarchar); }), 30052);
  EXPECT_EQ(NativeErrorOf([] { CastToNewBuffer("5000000000", 10, bftClob, bftSignedInt64); }), 30051);
  EXPECT_EQ(LoadValue<int64_t>(CastToNewBuffer("5000000000", 11, bftVarchar, bftSignedInt64).Data()),
            5000000000LL);
}

TEST(ValueConversion, ShortSourceDataIsRefused) {
  int32_t value = 7;
  // A size smaller than the source type fails, while -1 raises nothing and the int32 is read
  // whole.
  EXPECT_EQ(NativeErrorOf([&] { CastToNewBuffer(&value, 2, bftSignedInt32, bftSignedInt64); }), 30051);
  EXPECT_EQ(NativeErrorOf([&] { CastToNewBuffer(&value, -1, bftSignedInt32, bftSignedInt64); }), 0);
  // A text read within its size, never past it.
  EXPECT_EQ(CastToText(std::array<char, 3>{'4', '2', '7'}, bftVarchar).size(), 3u);
  int32_t size;
  // A size of 2 reads only "42" of "427".
  ZIXMemoryBlock block = CastToNewBuffer("427", 2, bftVarchar, bftSignedInt32, size);
  EXPECT_EQ(LoadValue<int32_t>(block.Data()), 42);
}

// A NaN stored as a double or as currency fails instead of converting.
TEST(ValueConversion, StoredNaNIsAnError) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(NativeErrorOf([&] { CastToNewBuffer(&nan, 8, bftDouble, bftVarchar); }), 30051);
  EXPECT_EQ(NativeErrorOf([&] { CastToNewBuffer(&nan, 8, bftCurrency, bftDouble); }), 30051);
}
