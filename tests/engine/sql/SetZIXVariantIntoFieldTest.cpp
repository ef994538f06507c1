// SetZIXVariantIntoField: every kind of value into every kind of column,
// and integers that do not fit the column refused without touching it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/sql/ZIXSQLCommand.h"
#include "engine/values/ZIXVariant.h"
#include "tests/engine/sql/QueryTestSupport.h"

namespace set_variant_into_field_test {

// A value made by one of TZIXVariant's setters.
TZIXVariant Made(const std::function<void(TZIXVariant&)>& set) {
  // Made default-constructs a variant and hands it to the setter lambda, so each helper below
  // names one setter and the cases can build their values inline.
  TZIXVariant value;
  set(value);
  return value;
}
// Int32 and Int64 put the same kind of number in through different setters, so a column can be
// tried with a 32-bit variant and with a 64-bit one; values beyond int32, such as 2147483648 or 1
// << 40, can only come in through Int64.
TZIXVariant Int32(int32_t x) { return Made([x](TZIXVariant& v) { v.SetAsInteger(x); }); }
TZIXVariant Int64(int64_t x) { return Made([x](TZIXVariant& v) { v.SetAsInt64(x); }); }
TZIXVariant Float(double x) { return Made([x](TZIXVariant& v) { v.SetAsDouble(x); }); }
// Text and WideText capture x by reference, which holds because the lambda runs inside Made before
// the helper returns.
TZIXVariant Text(const std::string& x) { return Made([&x](TZIXVariant& v) { v.SetAsAnsiString(x); }); }
TZIXVariant WideText(const std::u16string& x) { return Made([&x](TZIXVariant& v) { v.SetAsWideString(x); }); }
TZIXVariant Date(int32_t dayNumber) { return Made([dayNumber](TZIXVariant& v) { v.SetAsZIXDate(dayNumber); }); }
// A variant given only a type and no setter; both NULL cases expect the field to end up null from
// it, whatever the column type.
TZIXVariant Null() { return TZIXVariant(bftSignedInt32); }

// One value into one column: the text the field then shows, or an error,
// after which the field still shows Before.
struct TCase {
  const char* Column;
  TZIXVariant Value;
  // A null field is compared as the literal text (null), so a case can expect null without an
  // empty Stored.
  std::u16string Stored;  // empty: an error is expected
};

// Each column but DATE is set to this text before its case, so a refused write can be seen to
// leave the old content in place rather than a wrapped or partial value.
constexpr char16_t Before[] = u"7";

}  // namespace set_variant_into_field_test

using namespace set_variant_into_field_test;

// All cases write into one appended, unposted record, one column at a time; a case passes when the
// write either shows the expected text or throws and leaves Before.
TEST(SetZIXVariantIntoField, StoresEachValueTypeInEachColumnTypeAndNeverWrapsAnInteger) {
  TQueryFixture db;
  db.Db.CreateTable("V", {{"SHORTINT", aftShortint},
                          {"BYTE", aftByte},
                          {"SMALLINT", aftSmallint},
                          {"WORD", aftWord},
                          {"INTEGER", aftInteger},
                          {"CARDINAL", aftCardinal},
                          {"LARGEINT", aftLargeint},
                          {"DOUBLE", aftDouble},
                          {"TEXT", aftString, 20},
                          {"WIDETEXT", aftWideString, 20},
                          {"DATE", aftDate},
                          {"MEMO", aftMemo},
                          {"WIDEMEMO", aftWideMemo}});
  std::vector<TCase> cases;
  cases.push_back({"SHORTINT", Int32(-128), u"-128"});
  cases.push_back({"SHORTINT", Int32(127), u"127"});
  // 128 is one past the SHORTINT maximum; kept to 8 bits it would read -128, so expecting an error
  // with 7 still shown proves it is refused, not wrapped.
  cases.push_back({"SHORTINT", Int32(128), u""});
  cases.push_back({"SHORTINT", Int32(-129), u""});
  cases.push_back({"BYTE", Int32(255), u"255"});
  // 256 kept to 8 bits is 0 and -1 is 255; both must be refused.
  cases.push_back({"BYTE", Int32(256), u""});
  cases.push_back({"BYTE", Int32(-1), u""});
  cases.push_back({"SMALLINT", Int32(-32768), u"-32768"});
  cases.push_back({"SMALLINT", Int32(32768), u""});
  cases.push_back({"WORD", Int32(65535), u"65535"});
  cases.push_back({"WORD", Int32(65536), u""});
  cases.push_back({"WORD", Int32(-1), u""});
  cases.push_back({"INTEGER", Int64(INT32_MIN), u"-2147483648"});
  // INT32_MAX + 1 = 2147483648 kept to 32 bits reads -2147483648, and 1 << 40 = 1099511627776 has
  // its low 32 bits all zero, so it would read 0.
  cases.push_back({"INTEGER", Int64(int64_t(INT32_MAX) + 1), u""});
  cases.push_back({"INTEGER", Int64(int64_t(1) << 40), u""});
  // A double with no fraction goes in as its integer, while 1e30 and -1e30 lie outside every
  // integer column's range and must raise an error.
  cases.push_back({"INTEGER", Float(12.0), u"12"});
  cases.push_back({"INTEGER", Float(1e30), u""});
  cases.push_back({"LARGEINT", Float(-1e30), u""});
  cases.push_back({"INTEGER", Text("34"), u"34"});
  cases.push_back({"CARDINAL", Int64(4294967295LL), u"4294967295"});
  // 4294967296 is 2^32, one past the CARDINAL maximum, and would read 0 if wrapped; -1 would read
  // 4294967295.
  cases.push_back({"CARDINAL", Int64(4294967296LL), u""});
  cases.push_back({"CARDINAL", Int32(-1), u""});
  cases.push_back({"LARGEINT", Int64(int64_t(1) << 40), u"1099511627776"});
  cases.push_back({"DOUBLE", Int32(3), u"3"});
  cases.push_back({"TEXT", Int32(42), u"42"});
  // The wide text must come back with all four code units unchanged, with no pass through an 8-bit
  // code page.
  cases.push_back({"WIDETEXT", WideText(u"\u0633\u0644\u0627\u0645"), u"\u0633\u0644\u0627\u0645"});
  cases.push_back({"MEMO", Text("plain"), u"plain"});
  // Wide text into an 8-bit MEMO; its characters are plain ASCII, so the stored text matches.
  cases.push_back({"MEMO", WideText(u"wide"), u"wide"});
  cases.push_back({"WIDEMEMO", WideText(u"\u0633\u0644\u0627\u0645"), u"\u0633\u0644\u0627\u0645"});
  cases.push_back({"INTEGER", Null(), u"(null)"});
  cases.push_back({"TEXT", Null(), u"(null)"});
  TTableDataSet* dataSet = db.Db.OpenDataSet("V");
  dataSet->Append();
  for (const TCase& c : cases) {
    TField* field = dataSet->FieldByName(Utf8ToWide(c.Column));
    SCOPED_TRACE(std::string(c.Column) + " <- " + WideToUtf8(c.Stored));
    if (std::string(c.Column) != "DATE") field->SetAsString(Before);
    bool failed = false;
    try {
      // Only Exception is caught; any other exception type escapes the loop and fails the test.
      SetZIXVariantIntoField(&c.Value, *field);
    } catch (const Exception&) {
      failed = true;
    }
    if (c.Stored.empty()) {
      EXPECT_TRUE(failed);
      EXPECT_EQ(field->AsString(), Before);
    } else {
      EXPECT_FALSE(failed);
      // Checked only when no error is expected, so a null field can only come from one of the NULL
      // cases.
      EXPECT_EQ(field->IsNull() ? std::u16string(u"(null)") : field->AsString(), c.Stored);
    }
  }
  // A date value into a date column keeps the day.
  TField* date = dataSet->FieldByName(u"DATE");
  // The day goes in as a day number and comes back through the field's date-time and SetAsTDate;
  // an equal day number shows that neither conversion moved it.
  TZIXVariant day = Date(738000);
  SetZIXVariantIntoField(&day, *date);
  TZIXVariant back;
  back.SetAsTDate(date->AsDateTime());
  EXPECT_EQ(back.AsZIXDate(), 738000);
  // No value object at all.
  EXPECT_EQ(QueryErrorOf([&] { SetZIXVariantIntoField(nullptr, *date); }).Code, ZIXErrNoValueForField);
  // The widest values of the narrow columns reach the file as they are.
  const std::vector<std::pair<const char16_t*, TZIXVariant>> widest = {
      {u"SHORTINT", Int32(127)}, {u"BYTE", Int32(255)}, {u"CARDINAL", Int64(4294967295LL)}};
  // The boundary values are written again because the loop above left whatever its last case per
  // column stored; here the top of each narrow range is posted to the file.
  for (const auto& [column, value] : widest) SetZIXVariantIntoField(&value, *dataSet->FieldByName(column));
  dataSet->Post();
  dataSet->First();
  // Read back after Post and First, so the checks see the stored record rather than the edit
  // buffer; CARDINAL is read with AsLargeInt because 4294967295 does not fit an int32.
  EXPECT_EQ(dataSet->FieldByName(u"SHORTINT")->AsInteger(), 127);
  EXPECT_EQ(dataSet->FieldByName(u"BYTE")->AsInteger(), 255);
  EXPECT_EQ(dataSet->FieldByName(u"CARDINAL")->AsLargeInt(), 4294967295LL);
  dataSet->Close();
}

// An integer into an INTEGER field takes the shorter way only where nothing
// else would have heard of it: the field's handlers still run, its own
// range and read-only flag still refuse, and a NULL column gets the value.
TEST(SetZIXVariantIntoField, IntegerIntoIntegerFieldKeepsHandlersRangeAndReadOnly) {
  TQueryFixture db;
  // J is never written, so after Post it shows that only I's column was touched.
  db.Db.CreateTable("N", {{"I", aftInteger}, {"J", aftInteger}});
  TTableDataSet* dataSet = db.Db.OpenDataSet("N");
  dataSet->Append();
  dataSet->Post();
  dataSet->First();
  dataSet->Edit();
  auto& field = static_cast<TIntegerField&>(*dataSet->FieldByName(u"I"));
  ASSERT_TRUE(field.IsNull());
  std::vector<int64_t> validated;
  int32_t changes = 0;
  // Every value that reaches validation is recorded; 13 is refused here, after the range and
  // read-only checks have let it through.
  field.OnValidate = [&](TField& seen) {
    validated.push_back(seen.AsLargeInt());
    if (seen.AsLargeInt() == 13) throw EDatabaseError("thirteen refused");
  };
  field.OnChange = [&](TField&) { ++changes; };
  struct TCase {
    int64_t Value;
    int64_t MinValue, MaxValue;
    bool ReadOnly;
    bool Stored;
  };
  // Traced: 5 stored; 13 refused by OnValidate; -7 stored, so a 0..0 range refuses nothing; 50
  // refused by the 1..10 range before validation; 9 stored; 4 refused as read-only, also before
  // validation.
  const std::vector<TCase> cases = {
      {5, 0, 0, false, true},     {13, 0, 0, false, false}, {-7, 0, 0, false, true},
      {50, 1, 10, false, false},  {9, 1, 10, false, true},  {4, 0, 0, true, false},
  };
  int32_t storedCount = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Value));
    field.MinValue = c.MinValue;
    field.MaxValue = c.MaxValue;
    field.SetReadOnly(c.ReadOnly);
    // INT64_MIN stands for null here, since no case stores it; the first case starts from the null
    // row.
    const int64_t before = field.IsNull() ? INT64_MIN : field.AsLargeInt();
    const TZIXVariant value = Int64(c.Value);
    bool failed = false;
    try {
      SetZIXVariantIntoField(&value, field);
    } catch (const Exception&) {
      failed = true;
    }
    EXPECT_EQ(failed, !c.Stored);
    // A refused value must leave the field as it was, so after 13 the field still holds 5 and
    // after 50 and 4 it still holds 9.
    EXPECT_EQ(field.IsNull() ? INT64_MIN : field.AsLargeInt(), c.Stored ? c.Value : before);
    if (c.Stored) ++storedCount;
  }
  // The range and read-only settings of the last case are cleared so they do not stay on the field
  // for the Post below.
  field.SetReadOnly(false);
  field.MinValue = field.MaxValue = 0;
  // Each value that got past the range and read-only checks was validated,
  // and each stored one announced.
  EXPECT_EQ(validated, (std::vector<int64_t>{5, 13, -7, 9}));
  // storedCount is 3 here (5, -7 and 9), so each successful write raised exactly one change and
  // refused ones raised none.
  EXPECT_EQ(changes, storedCount);
  EXPECT_TRUE(dataSet->Modified());
  dataSet->Post();
  dataSet->First();
  // 9 is the last stored value, so the posted row carries the final write.
  EXPECT_EQ(dataSet->FieldByName(u"I")->AsInteger(), 9);
  EXPECT_TRUE(dataSet->FieldByName(u"J")->IsNull());
  dataSet->Close();
}
