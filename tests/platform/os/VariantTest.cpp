/*
 * Tests Variant in four ways: each constructor and factory must give its own type code, the As
 * readers must convert between integers, floats, currency, booleans, text and dates, null values,
 * unparsable text and out-of-range numbers must raise EVariantError, and equality must need both
 * the type code and the value to match. Dates are written and parsed as year/month/day text with
 * slashes.
 */
#include "platform/os/Variant.h"

#include <gtest/gtest.h>

#include "platform/os/FormatSettings.h"

TEST(Variant, TypeCodesFollowTheHeldType) {
  EXPECT_EQ(Variant().VarType(), varEmpty);
  EXPECT_EQ(Variant::Null().VarType(), varNull);
  EXPECT_EQ(Variant(int16_t(1)).VarType(), varSmallint);
  EXPECT_EQ(Variant(int32_t(1)).VarType(), varInteger);
  EXPECT_EQ(Variant(int64_t(1)).VarType(), varInt64);
  EXPECT_EQ(Variant(int8_t(1)).VarType(), varShortInt);
  EXPECT_EQ(Variant(uint8_t(1)).VarType(), varByte);
  EXPECT_EQ(Variant(uint16_t(1)).VarType(), varWord);
  EXPECT_EQ(Variant(uint32_t(1)).VarType(), varLongWord);
  EXPECT_EQ(Variant(1.5f).VarType(), varSingle);
  EXPECT_EQ(Variant(1.5).VarType(), varDouble);
  // Currency holds a scaled integer, so 15000 here is 1.5; the readers below show the same scale,
  // with 25000 read back as 2.5.
  EXPECT_EQ(Variant(Currency{15000}).VarType(), varCurrency);
  EXPECT_EQ(Variant::FromDateTime(1.5).VarType(), varDate);
  EXPECT_EQ(Variant(true).VarType(), varBoolean);
  EXPECT_EQ(Variant("abc").VarType(), varString);
  EXPECT_EQ(Variant(u"abc").VarType(), varOleStr);
  EXPECT_EQ(Variant::UnicodeString(u"abc").VarType(), varUString);
  // An array of variants reports varArray combined with varVariant as its element type, and Items
  // returns both elements.
  EXPECT_EQ(Variant::Array({Variant(1), Variant(2)}).VarType(), varArray | varVariant);
  EXPECT_EQ(Variant::Array({Variant(1), Variant(2)}).Items().size(), 2u);
}

TEST(Variant, ReadersConvertBetweenKinds) {
  EXPECT_EQ(Variant(int16_t(-7)).AsInt64(), -7);
  // True reads as -1, not 1, when taken as an integer.
  EXPECT_EQ(Variant(true).AsInt64(), -1);
  EXPECT_EQ(Variant(2.5).AsInt64(), 2);  // ties to even
  EXPECT_EQ(Variant("42").AsInt64(), 42);
  EXPECT_EQ(Variant(u"1.25").AsDouble(), 1.25);
  EXPECT_EQ(Variant(Currency{25000}).AsDouble(), 2.5);
  EXPECT_EQ(Variant(2.5).AsCurrency(), Currency{25000});
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant(int32_t(0)).AsBoolean());
  EXPECT_EQ(Variant(int32_t(12)).AsWideString(), u"12");
  EXPECT_EQ(Variant(1.5).AsAnsiString(), "1.5");
  EXPECT_EQ(Variant(false).AsAnsiString(), "False");
  EXPECT_EQ(Variant::FromDateTime(EncodeDate(2024, 1, 15)).AsWideString(), u"2024/01/15");
  EXPECT_EQ(Variant(u"2024/01/15").AsDateTime(), EncodeDate(2024, 1, 15));
  // An empty variant reads as zero and as empty text, while a null one raises (next test).
  EXPECT_EQ(Variant().AsInt64(), 0);
  EXPECT_EQ(Variant().AsWideString(), u"");
}

TEST(Variant, NullAndBadTextCannotBeRead) {
  EXPECT_THROW(Variant::Null().AsInt64(), EVariantError);
  EXPECT_THROW(Variant::Null().AsWideString(), EVariantError);
  EXPECT_THROW(Variant("abc").AsInt64(), EVariantError);
  EXPECT_THROW(Variant("abc").AsDouble(), EVariantError);
  // 1e300 lies beyond both the 64-bit integer range and the currency range, so both readers raise
  // instead of wrapping.
  EXPECT_THROW(Variant(1e300).AsInt64(), EVariantError);
  EXPECT_THROW(Variant(1e300).AsCurrency(), EVariantError);
  // Items is only for arrays; a scalar raises.
  EXPECT_THROW(Variant(int32_t(1)).Items(), EVariantError);
}

TEST(Variant, EqualityComparesTypeAndValue) {
  EXPECT_EQ(Variant(int32_t(1)), Variant(int32_t(1)));
  // The same value in different integer widths is unequal because the type codes differ.
  EXPECT_NE(Variant(int32_t(1)), Variant(int16_t(1)));
  EXPECT_EQ(Variant::Null(), Variant::Null());
}
