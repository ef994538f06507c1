// The expression object's entry points: dataset filters, Locate, the
// any-record test, column defaults and evaluation with and without NULL
// logic.
#include <gtest/gtest.h>

#include "engine/values/ZIXBase.h"
#include "tests/engine/expr/ExprParseTestSupport.h"

namespace {

// A table of people: ID, NAME (text), BORN (date).
class ExprEntryPoints : public ::testing::Test {
 protected:
  // The third row never has NAME set. No row sets BORN.
  void SetUp() override {
    FCursor.AddField("ID", aftInteger);
    FCursor.AddField("NAME", aftString, 20);
    FCursor.AddField("BORN", aftDate);
    FCursor.Open();
    AddRow(1, "Ali");
    AddRow(2, "Sara");
    AddRow(3, nullptr);
  }

  // Field values are written between AppendRow and Post. Index 0 is ID and index 1 is NAME.
  void AddRow(int32_t id, const char* name) {
    FCursor.AppendRow();
    FCursor.SetRaw(0, id);
    if (name != nullptr) FCursor.SetText(1, name);
    FCursor.Post();
  }

  // The IDs of the rows for which the expression holds.
  std::vector<int32_t> Matching(TZIXExpression& expression) {
    // Walks from InternalFirst, reading each record with grmNext until a result other than grrOK.
    // It collects ID where GetResult holds, evaluated against the cursor's current record.
    std::vector<int32_t> ids;
    FCursor.InternalFirst();
    while (FCursor.GetRecordBuffer(grmNext) == grrOK)
      if (expression.GetResult()) ids.push_back(FCursor.GetRaw<int32_t>(0));
    return ids;
  }

  std::vector<int32_t> Filtered(const std::u16string& filter) {
    TZIXExpression expression;
    // The first flag false keeps comparisons case-sensitive. Passing true for it lets 'ali' match
    // "Ali".
    expression.ParseForFilter(&FCursor, filter, false, true);
    return Matching(expression);
  }

  TParseError FilterError(const std::u16string& filter) {
    TZIXExpression expression;
    TParseError error = ParseErrorOf([&] { expression.ParseForFilter(&FCursor, filter, false, true); });
    // A refused filter leaves the expression with no root, so nothing half-built stays behind.
    EXPECT_EQ(expression.Root(), nullptr) << WideToAnsi(filter);
    return error;
  }

  // FSession is declared before FCursor, so it is constructed first, which FCursor's initializer
  // needs.
  TZIXTestSession FSession;
  TZIXTestCursor FCursor{FSession, "People"};
};

using Ids = std::vector<int32_t>;

TEST_F(ExprEntryPoints, FilterSelectsRowsOfItsCursor) {
  EXPECT_EQ(Filtered(u"ID = 2"), Ids({2}));
  // Field names are matched regardless of case ("name", "id").
  EXPECT_EQ(Filtered(u"name = 'Ali' OR id > 2"), Ids({1, 3}));
  // Row 3's unset NAME equals '', and <> '' excludes it.
  EXPECT_EQ(Filtered(u"NAME = ''"), Ids({3}));
  EXPECT_EQ(Filtered(u"NAME <> ''"), Ids({1, 2}));
  EXPECT_EQ(Filtered(u"NAME = 'S*'"), Ids({2}));  // partial key
  EXPECT_EQ(Filtered(u"NAME = 'ali'"), Ids({}));  // case-sensitive
  EXPECT_EQ(Filtered(u"ID = 1;ID = 2"), Ids({1}));  // the first command only
  // Carriage returns separate tokens like spaces.
  EXPECT_EQ(Filtered(u"(ID = 1)\rOR\r(ID = 3)"), Ids({1, 3}));
}

TEST_F(ExprEntryPoints, FilterCaseSettingReachesItsComparisons) {
  TZIXExpression expression;
  expression.ParseForFilter(&FCursor, u"NAME = 'ali' OR NAME LIKE '%AR%'", true, false);
  EXPECT_EQ(Matching(expression), Ids({1, 2}));
}

TEST_F(ExprEntryPoints, ABlankFilterIsRefused) {
  // All three are refused with 30119. That includes a lone ';', whose first command is empty.
  EXPECT_EQ(FilterError(u"").Code, 30119);
  EXPECT_EQ(FilterError(u" \r\n\t").Code, 30119);
  EXPECT_EQ(FilterError(u";").Code, 30119);
}

TEST_F(ExprEntryPoints, AFilterMustBeReadToItsEnd) {
  struct {
    const char16_t* Filter;
    const char* Found;
  } const cases[] = {
      {u"ID = 1 ID = 2", "'ID' found at line 1, column 8"},
      {u"ID = 1 2", "'2' found at line 1, column 8"},
      {u"ID = = 1", "'=' found at line 1, column 4"},
      {u"(ID = 1) (ID = 2)", "'(' found at line 1, column 10"},
      {u"ID = 1\r\nNAME = 'x'", "'NAME' found at line 2, column 1"},
      {u"NAME = 'Ali' +", "'+' found at line 1, column 14"},
      {u"ID = 1)", nullptr},  // the lexer refuses the parenthesis
  };
  // A null Found marks a text the lexer refuses with 30060. Every other text must fail with 30068
  // and a message naming the extra token at its line and column, counted from 1. For example, in
  // "ID = 1 2" the '2' is at column 8.
  for (const auto& testCase : cases) {
    TParseError error = FilterError(testCase.Filter);
    if (testCase.Found == nullptr) {
      EXPECT_EQ(error.Code, 30060);
      continue;
    }
    EXPECT_EQ(error.Code, 30068) << error.Message;
    EXPECT_NE(error.Message.find(testCase.Found), std::string::npos) << error.Message;
  }
}

TEST_F(ExprEntryPoints, AFilterNamesFieldsOfItsCursor) {
  // AGE is not a field of FCursor.
  EXPECT_EQ(FilterError(u"AGE = 1").Code, 30115);
}

TEST_F(ExprEntryPoints, AFilterHoldsNoSubquery) {
  // Its lexer is gone once the filter is parsed; a subquery would read it
  // at every evaluation. Refused even where the SQL processor is present.
  TTextSubqueries subqueries;
  TParseError error = FilterError(u"ID IN (SELECT ID FROM Other)");
  EXPECT_EQ(error.Code, 30064);
  // Column 8 of "ID IN (SELECT" is the S of SELECT, so the error points at the subquery itself.
  EXPECT_NE(error.Message.find("line 1, column 8"), std::string::npos) << error.Message;
  EXPECT_EQ(FilterError(u"EXISTS (SELECT ID FROM Other)").Code, 30064);
  EXPECT_EQ(FilterError(u"ID = (SELECT ID FROM Other)").Code, 30064);
  TZIXExpression expression;
  // A default value expression also refuses a subquery. It returns false and leaves LLex null.
  EXPECT_FALSE(expression.ParseForDefaultValueExpression(u"(SELECT MAX(ID) FROM Other)"));
  EXPECT_EQ(expression.LLex, nullptr);
}

TEST_F(ExprEntryPoints, LocateComparesEachFieldWithItsKey) {
  TZIXExpression single;
  // One name with one key gives a single comparison, not an AND. F3ValueLogic false makes the
  // comparison two-valued.
  single.ParseForLocate(&FCursor, "name", Variant("Sara"), false, false);
  EXPECT_EQ(TreeShape(single.Root()), "=(NAME, 'Sara')");
  EXPECT_FALSE(dynamic_cast<TZIXExprNodeComparison&>(*single.Root()).F3ValueLogic);
  EXPECT_EQ(Matching(single), Ids({2}));

  TZIXExpression pair;
  // Names are split at ';', trimmed and matched regardless of case, then paired by position with
  // the array's keys and joined by AND.
  pair.ParseForLocate(&FCursor, " ID ; Name ", Variant::Array({Variant(int32_t(1)), Variant("Ali")}), false, false);
  EXPECT_EQ(TreeShape(pair.Root()), "AND(=(ID, 1), =(NAME, 'Ali'))");
  EXPECT_EQ(Matching(pair), Ids({1}));

  TZIXExpression one;
  one.ParseForLocate(&FCursor, "ID", Variant::Array({Variant(int32_t(3))}), false, false);
  // An array key always gives an AND root, even around a single comparison.
  EXPECT_EQ(TreeShape(one.Root()), "AND(=(ID, 3))");

  TZIXExpression prefix;
  // With both flags true, 'sa' finds "Sara". That needs both ignoring case and matching a prefix.
  prefix.ParseForLocate(&FCursor, "NAME", Variant("sa"), true, true);
  EXPECT_EQ(Matching(prefix), Ids({2}));
}

TEST_F(ExprEntryPoints, LocateRefusesDifferentCounts) {
  TZIXExpression expression;
  // Two names with one scalar key raise 30112. The message carries both counts, and the root stays
  // null.
  TParseError error = ParseErrorOf([&] { expression.ParseForLocate(&FCursor, "ID;NAME", Variant(int32_t(1)), false, false); });
  EXPECT_EQ(error.Code, 30112);
  EXPECT_NE(error.Message.find("FieldNames (2) not equal counts of KeyValues (1)"), std::string::npos);
  EXPECT_EQ(expression.Root(), nullptr);
}

TEST_F(ExprEntryPoints, LocateReadsANumberForADateAsADateTime) {
  TZIXExpression expression;
  // An integer key for the date column BORN becomes a datetime whose date part equals what
  // SetAsTDate(2) gives. The same integer for the text column NAME stays a signed 32-bit integer.
  expression.ParseForLocate(&FCursor, "BORN", Variant(int32_t(2)), false, false);
  const TZIXVariant& key = expression.Root()->Child(1).Value;
  EXPECT_EQ(key.DataType(), bftDateTime);
  TZIXVariant day;
  day.SetAsTDate(2);  // 1900-01-01
  EXPECT_EQ(key.AsZIXDateTime().Date, day.AsZIXDate());
  TZIXExpression text;
  text.ParseForLocate(&FCursor, "NAME", Variant(int32_t(2)), false, false);
  EXPECT_EQ(text.Root()->Child(1).Value.DataType(), bftSignedInt32);
}

TEST_F(ExprEntryPoints, AnyRecordMatchConditionIsTwoValued) {
  TZIXVariant sara;
  sara.SetAsAnsiString("Sara");
  TZIXExpression expression;
  // Builds a single comparison of the named field against the value with the given operator.
  expression.ParseForIsAnyRecordMatchCondition(&FCursor, "NAME", doLT, sara);
  EXPECT_EQ(TreeShape(expression.Root()), "<(NAME, 'Sara')");
  // Under two-valued logic NULL orders below every value.
  EXPECT_EQ(Matching(expression), Ids({1, 3}));
}

TEST_F(ExprEntryPoints, GetValueTurnsNullIntoFalseUnlessAskedForNull) {
  TZIXExpression expression;
  // On row 3, ID > 1 is true and the LIKE is unknown, so the AND is NULL. GetValue(true) keeps
  // that NULL, while GetValue(false) and GetResult turn it into false.
  expression.ParseForFilter(&FCursor, u"ID > 1 AND NAME LIKE NULL", false, true);
  FCursor.SetRecNo(3);  // LIKE NULL is unknown
  EXPECT_TRUE(expression.GetValue(true)->IsNull());
  EXPECT_FALSE(expression.GetValue(false)->IsNull());
  EXPECT_FALSE(expression.GetValue(false)->AsBoolean());
  EXPECT_FALSE(expression.GetResult());
  TZIXExpression empty;
  // With no root, GetValue returns nullptr, but GetResult raises 30110.
  EXPECT_EQ(empty.GetValue(false), nullptr);
  EXPECT_EQ(NativeErrorOf([&] { empty.GetResult(); }), 30110);
}

TEST(ExprDefaultValues, WholeTextsOfOneValueExpression) {
  struct {
    const char16_t* Text;
    bool Parses;
  } const cases[] = {
      {u"", false},           {u"  ", false},         {u"CURRENT_DATE", true}, {u"5", true},
      {u"'abc'", true},       {u"1; 2", false},       {u"5 x", false},         {u"NOW 1", false},
      {u"Upper('a')", true},  {u",", false},          {u"Upper(", false},      {u"(1 + 2) * 3", true},
  };
  // The whole text must parse as one value expression. Trailing tokens, a second command or an
  // incomplete call are refused, and the return value always agrees with whether Root is set.
  for (const auto& testCase : cases) {
    TZIXExpression expression;
    EXPECT_EQ(expression.ParseForDefaultValueExpression(testCase.Text), testCase.Parses) << WideToAnsi(testCase.Text);
    EXPECT_EQ(expression.Root() != nullptr, testCase.Parses) << WideToAnsi(testCase.Text);
  }
}

TEST(ExprDefaultValues, OnlyDefaultsThatChangePerRecordAreExpressions) {
  // A number, a bare name, an incomplete expression, a NULL varchar and a non-text value are all
  // treated as constants. NOW, CURRENT_DATE and even constant arithmetic "2 + 3" count as
  // expressions.
  EXPECT_FALSE(IsNonConstantExpression(TextValue("5")));
  EXPECT_FALSE(IsNonConstantExpression(TextValue("Price")));
  EXPECT_FALSE(IsNonConstantExpression(TextValue("1 +")));
  EXPECT_FALSE(IsNonConstantExpression(TextValue("'a' || ")));
  EXPECT_FALSE(IsNonConstantExpression(TZIXVariant(bftVarchar)));
  EXPECT_FALSE(IsNonConstantExpression(IntValue(5)));
  EXPECT_TRUE(IsNonConstantExpression(TextValue("NOW")));
  EXPECT_TRUE(IsNonConstantExpression(TextValue("CURRENT_DATE")));
  EXPECT_TRUE(IsNonConstantExpression(TextValue("2 + 3")));
}

TEST(ExprDefaultValues, FieldDefinitionsKeepTheExpressionOfANonConstantDefault) {
  // If no builder is registered the test stops here, since none of the rest could build an
  // expression.
  ASSERT_NE(DefaultValueExprBuilder, nullptr);
  TZIXFieldDef now;
  now.SetFieldDefDataType(aftDate, 0);
  now.FDefaultValue = TextValue("CURRENT_DATE");
  // Only a non-constant default gets an expression: CURRENT_DATE yields a tree rooted at
  // doCURRENT_DATE, while "5" leaves FDefaultValueExpr null.
  now.CreateDefaultValueExprIfNeeded();
  ASSERT_NE(now.FDefaultValueExpr, nullptr);
  EXPECT_EQ(now.FDefaultValueExpr->Root()->Operator, doCURRENT_DATE);
  TZIXFieldDef five;
  five.FDefaultValue = TextValue("5");
  five.CreateDefaultValueExprIfNeeded();
  EXPECT_EQ(five.FDefaultValueExpr, nullptr);
}

}  // namespace
