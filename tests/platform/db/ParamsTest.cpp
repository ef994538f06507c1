/*
 * Tests parameter lists. ParseSQL turns named parameters in SQL text into positional marks and,
 * when asked, rebuilds the list with one parameter per name. The other tests cover lookup by name,
 * typed setters, copying values between lists, and whole-list comparison.
 */
#include "platform/db/Params.h"

#include <gtest/gtest.h>

#include "platform/db/DatabaseError.h"
#include "platform/os/Text.h"
#include "tests/platform/db/ParseSQLCases.h"

namespace {

// Collects the parameter names in list order, so a test can compare them as one vector.
std::vector<std::u16string> Names(const TParams& params) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < params.Count(); ++i) names.push_back(params[i].Name());
  return names;
}

}  // namespace

TEST(ParseSQL, CreatesExactlyTheParametersOutsideQuotesAndComments) {
  for (const TParseSQLCase& testCase : ParseSQLCases()) {
    TParams params;
    // Passing true rebuilds the list from the text. The returned SQL has each parameter replaced
    // as the case expects.
    std::u16string text = params.ParseSQL(testCase.SQL, true);
    EXPECT_EQ(Names(params), testCase.Names) << WideToUtf8(testCase.SQL);
    EXPECT_EQ(text, testCase.Text) << WideToUtf8(testCase.SQL);
  }
}

TEST(ParseSQL, WithoutCreatingTheListStaysAsItWas) {
  TParams params;
  params.CreateParam(ftInteger, u"kept", ptInput).SetAsInteger(3);
  // With false, the names are only replaced in the text. The existing list and its values are left
  // as they were.
  std::u16string text = params.ParseSQL(u"select * from t where a = :x and b = :y", false);
  EXPECT_EQ(text, u"select * from t where a = ? and b = ?");
  EXPECT_EQ(Names(params), (std::vector<std::u16string>{u"kept"}));
  EXPECT_EQ(params[0].AsInteger(), 3);
  params.ParseSQL(u"select :a, :A, :b", true);
  // :a and :A are the same name, so the first spelling is kept and only one parameter is made.
  EXPECT_EQ(Names(params), (std::vector<std::u16string>{u"a", u"b"})) << "one parameter per name";
}

TEST(ParseSQL, ATextWithoutAColonComesBackWholeAndMakesNoParameter) {
  // The text has quotes, escaped quotes, both comment styles, brackets, backticks, a positional
  // mark and a quote left open, but no colon.
  const std::u16string text = u"select 'a''b', \"c\" from t -- x\n where d = ? /* e */ and [f g] = `h` 'open";
  TParams params;
  params.CreateParam(ftInteger, u"old", ptInput);
  EXPECT_EQ(params.ParseSQL(text, false), text);
  EXPECT_EQ(Names(params), (std::vector<std::u16string>{u"old"}));
  // Rebuilding from a text without names still empties the list.
  EXPECT_EQ(params.ParseSQL(text, true), text);
  EXPECT_TRUE(Names(params).empty()) << "a new list is an empty one";
}

TEST(Params, LookupAndValues) {
  TComponent owner;
  owner.SetName(u"Query1");
  // The owner's name prefixes error messages, as in "Query1: Parameter 'missing' not found".
  TParams params(&owner);
  params.ParseSQL(u"update t set a = :A, b = :B where id = :Id", true);
  // Names are matched case-insensitively, so "a" finds the parameter named "A".
  params.ParamByName(u"a").SetAsInteger(5);
  params.ParamByName(u"b").SetAsWideMemo(u"متن");
  EXPECT_EQ(params.FindParam(u"missing"), nullptr);
  try {
    params.ParamByName(u"missing");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Query1: Parameter 'missing' not found");
  }
  struct {
    const char16_t* Name;
    TFieldType Type;
    bool Bound;
  } cases[] = {{u"A", ftInteger, true}, {u"B", ftWideMemo, true}, {u"Id", ftUnknown, false}};
  for (const auto& testCase : cases) {
    EXPECT_EQ(params.ParamByName(testCase.Name).DataType(), testCase.Type) << WideToUtf8(testCase.Name);
    EXPECT_EQ(params.ParamByName(testCase.Name).Bound(), testCase.Bound) << WideToUtf8(testCase.Name);
  }
  EXPECT_TRUE(params.ParamByName(u"Id").IsNull());
  // A parameter that was never set is null, and reads as 0 when taken as an integer.
  EXPECT_EQ(params.ParamByName(u"Id").AsInteger(), 0);
  params.ParamByName(u"Id").SetValue(Variant(2.5));
  EXPECT_EQ(params.ParamByName(u"Id").DataType(), ftFloat) << "an unknown type follows the value";
  params.ParamByName(u"Id").SetValue(Variant(int32_t(4)));
  EXPECT_EQ(params.ParamByName(u"Id").DataType(), ftFloat) << "a known type stays";

  TParams other;
  other.CreateParam(ftString, u"b", ptInput).SetAsString(u"new");
  other.CreateParam(ftString, u"z", ptInput).SetAsString(u"ignored");
  // Values are copied by matching name only. "z" has no match and is skipped, so the count stays
  // 3.
  params.AssignValues(other);
  EXPECT_EQ(params.ParamByName(u"B").AsString(), u"new");
  EXPECT_EQ(params.ParamByName(u"A").AsInteger(), 5);
  EXPECT_EQ(params.Count(), 3);
  // A semicolon-separated list of names returns their values as one variant array, in the order
  // given.
  EXPECT_EQ(params.ParamValues(u"A;Id"), Variant::Array({Variant(int32_t(5)), Variant(int32_t(4))}));

  TParams copy;
  copy.Assign(&params);
  // Changing one value in the copy makes the lists unequal, so IsEqual compares values, not only
  // names.
  EXPECT_TRUE(copy.IsEqual(params));
  copy[0].SetAsInteger(6);
  EXPECT_FALSE(copy.IsEqual(params));
}

TEST(Params, TypedSettersSetTheirTypes) {
  // One parameter is reused, so each setter replaces both the type and the value the previous case
  // left.
  TParam param;
  struct {
    std::function<void(TParam&)> Set;
    TFieldType Type;
  } cases[] = {
      {[](TParam& p) { p.SetAsString(u"x"); }, ftString},
      {[](TParam& p) { p.SetAsSmallInt(1); }, ftSmallint},
      {[](TParam& p) { p.SetAsWord(1); }, ftWord},
      {[](TParam& p) { p.SetAsLargeInt(1); }, ftLargeint},
      {[](TParam& p) { p.SetAsCurrency(Currency{10000}); }, ftCurrency},
      {[](TParam& p) { p.SetAsBoolean(true); }, ftBoolean},
      {[](TParam& p) { p.SetAsDate(1); }, ftDate},
      {[](TParam& p) { p.SetAsTime(0.5); }, ftTime},
      {[](TParam& p) { p.SetAsDateTime(1.5); }, ftDateTime},
      {[](TParam& p) { p.SetAsSQLTimeStamp(TSQLTimeStamp{2024, 1, 15}); }, ftTimeStamp},
      {[](TParam& p) { p.SetAsBlob(std::string("\x00\x01", 2)); }, ftBlob},
      {[](TParam& p) { p.SetAsMemo("memo"); }, ftMemo},
  };
  for (const auto& testCase : cases) {
    testCase.Set(param);
    EXPECT_EQ(param.DataType(), testCase.Type) << FieldTypeName(testCase.Type);
    EXPECT_TRUE(param.Bound());
  }
  // The last case set a memo, which reads back as a blob with the same text.
  EXPECT_EQ(param.AsBlob(), "memo");
  param.Clear();
  EXPECT_TRUE(param.IsNull());
  EXPECT_FALSE(param.Bound());
  // Clear drops the value and the bound state but keeps the type.
  EXPECT_EQ(param.DataType(), ftMemo);
}
